// The module's version text. The daemon looks for "version " within bytes
// 720 to 1742 of the module file, so the text goes into the section that the
// linker puts first in the code (whose file data begins at byte 1024); the
// build checks where it landed.
extern "C" {
__attribute__((section(".init"), used)) const char vexorEngineVersion[] =
    "version 4.32.2 stand-in engine";
}
