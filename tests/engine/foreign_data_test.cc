// Containers made without any code of ours (Python's zipfile, tarfile,
// gzip and email packages), walked by the engine.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "base_format.h"
#include "fake_host.h"
#include "hex_text.h"

namespace {

// Takes the output directory and the pattern in hex. The tar is built in memory first, and the
// name py.tar is stored in the gzip header, which is where the walk's entry gets it from.
const char* script = R"(
import email.message, gzip, io, sys, tarfile, zipfile
out, virus = sys.argv[1], bytes.fromhex(sys.argv[2])
with zipfile.ZipFile(out + '/py.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('stored.txt'), b'clean text')
    z.writestr('docs/deflated.bin', b'x' * 5000 + virus, compress_type=zipfile.ZIP_DEFLATED)
buffer = io.BytesIO()
with tarfile.open(fileobj=buffer, mode='w', format=tarfile.USTAR_FORMAT) as t:
    info = tarfile.TarInfo('pkg/evil.dat')
    data = b'head' + virus
    info.size = len(data)
    t.addfile(info, io.BytesIO(data))
with open(out + '/py.tar.gz', 'wb') as f:
    with gzip.GzipFile(filename='py.tar', mode='wb', fileobj=f) as g:
        g.write(buffer.getvalue())
m = email.message.EmailMessage()
m['From'] = 'a@example.org'
m['To'] = 'b@example.org'
m['Subject'] = 'foreign'
m.set_content('plain words')
m.add_attachment(b'\x00\x01' + virus, maintype='application', subtype='octet-stream',
                 filename='attached.bin')
with open(out + '/py.eml', 'wb') as f:
    f.write(bytes(m))
)";

TEST(ForeignData, PythonMadeContainers) {
  FakeHost host;
  const std::string virus = "PATTERN-OF-A-FOREIGN-VIRUS";
  ASSERT_EQ(host.loadBases({host.write("f.vdb", makeBase({{"Foreign.Virus", virusKindKnown, baseCureNone, 0, -1, virus}}))}), 1);
  // Hex keeps the pattern to letters and digits, which the shell passes on unchanged as one
  // argument.
  std::string command = "python3 " + host.write("make.py", script) + " " + host.dir().root() + " " + hexOf(virus);
  // Without Python the test stops here rather than failing later on files that were not made.
  ASSERT_EQ(system(command.c_str()), 0) << command;
  struct Case {
    const char* file;
    std::string expected;
  };
  // Each entry reads path=result:virus. The gzip's one entry is itself a container, so py.tar
  // answers 1000 and its file follows under its path; a mail part without a file name goes by its
  // type in brackets.
  const Case cases[] = {
      {"py.zip", "stored.txt=0;docs/deflated.bin=1:Foreign.Virus;"},
      {"py.tar.gz", "py.tar=1000;py.tar/pkg/evil.dat=1:Foreign.Virus;"},
      {"py.eml", "[text/plain]=0;attached.bin=1:Foreign.Virus;"},
  };
  for (const Case& c : cases) {
    std::vector<FoundEntry> entries;
    // The outer file answers only scanContainer; the find shows in the entries.
    EXPECT_EQ(host.walk(host.dir().path(c.file), &entries), scanContainer) << c.file;
    EXPECT_EQ(describeEntries(entries), c.expected) << c.file;
  }
}

}  // namespace
