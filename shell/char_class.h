// Byte classes of Internet mail text, shared by the core's string trimming and
// the MIME library's tokenizers and field splitter.
//
// charClassTable holds one flag byte per byte value; the flags combine (HT, LF
// and CR are both control and white space). Bytes 0x80 to 0xFF carry no flag.
// Index it with an unsigned byte.
#ifndef VEXOR_SHELL_CHAR_CLASS_H
#define VEXOR_SHELL_CHAR_CLASS_H

enum CharClass {
  kCharControl = 1,     // 0x00 to 0x1F and 0x7F
  kCharWhiteSpace = 2,  // SP, HT, LF, CR
  kCharSpecial = 4,     // RFC 822 specials: ( ) < > , ; : \ . [ ] " @
  kCharTSpecial = 8,    // RFC 2045 tspecials: ( ) < > , ; : \ / [ ] ? = " @
};

extern const unsigned char charClassTable[256];

inline bool hasCharClass(unsigned char c, int flags) {
  return (charClassTable[c] & flags) != 0;
}

#endif
