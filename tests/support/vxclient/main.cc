// vxclient: the protocol client from the command line, for scripts/run and
// the benchmarks. Sends the request its arguments build, reads the reply
// until the daemon closes the connection and prints it.
//
//   vxclient (-t PORT | -u PATH) [-p BYTES:MS] [-T MS] [-s FORMAT] ITEM...
//   ITEM   w:N     a word (decimal or 0x hex)
//          s:TEXT  a client string (length word and the bytes)
//          S:FILE  a client string holding the file's bytes
//          b:TEXT  the bytes as they stand
//          f:FILE  the file's bytes as they stand
//   FORMAT hex (default), raw, version, bases, ident
//
// Exit status 0 when the reply came and could be shown in the format, 1
// otherwise, 2 for a usage error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hex_text.h"
#include "protocol_client.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: vxclient (-t PORT | -u PATH) [-p BYTES:MS] [-T MS] [-s hex|raw|version|bases|ident] "
          "w:N|s:TEXT|S:FILE|b:TEXT|f:FILE...\n");
  return 2;
}

bool readFileBytes(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool appendItem(const char* item, std::string* request) {
  if (strlen(item) < 2 || item[1] != ':') return false;
  const char* value = item + 2;
  std::string bytes;
  switch (item[0]) {
    case 'w': {
      char* end = nullptr;
      unsigned long long n = strtoull(value, &end, 0);
      if (*value == '\0' || *end != '\0' || n > 0xFFFFFFFFull) return false;
      *request += wire::word(uint32_t(n));
      return true;
    }
    case 's':
      *request += wire::clientString(value);
      return true;
    case 'S':
      if (!readFileBytes(value, &bytes)) return false;
      *request += wire::clientString(bytes);
      return true;
    case 'b':
      *request += value;
      return true;
    case 'f':
      if (!readFileBytes(value, &bytes)) return false;
      *request += bytes;
      return true;
    default:
      return false;
  }
}

bool show(const std::string& format, const std::string& reply) {
  ReplyReader reader(reply);
  if (format == "hex") {
    printf("%s\n", hexBytes(reply).c_str());
    return true;
  }
  if (format == "raw") return fwrite(reply.data(), 1, reply.size(), stdout) == reply.size();
  if (format == "version") {
    uint32_t version;
    if (!reader.readWord(&version) || reader.left() != 0) return false;
    printf("%u\n", version);
    return true;
  }
  if (format == "bases") {
    uint32_t count;
    if (!reader.readWord(&count)) return false;
    printf("%u base(s)\n", count);
    for (uint32_t i = 0; i < count; ++i) {
      std::string path;
      uint32_t records;
      if (!reader.readString(&path) || !reader.readWord(&records)) return false;
      printf("  %s: %u record(s)\n", path.c_str(), records);
    }
    return reader.left() == 0;
  }
  if (format == "ident") {
    std::string text;
    if (!reader.readString(&text) || reader.left() != 0) return false;
    printf("%s\n", text.c_str());
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Endpoint endpoint;
  SendPacing pacing;
  int timeoutMs = 30000;
  std::string format = "hex";
  std::string request;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    switch (argv[i - 1][1]) {
      case 't':
        endpoint.port = uint16_t(atoi(value));
        break;
      case 'u':
        endpoint.unixPath = value;
        break;
      case 'p':
        if (sscanf(value, "%zu:%d", &pacing.pieceSize, &pacing.pauseMs) != 2) return usage();
        break;
      case 'T':
        timeoutMs = atoi(value);
        break;
      case 's':
        format = value;
        break;
      default:
        return usage();
    }
  }
  if (i >= argc || (endpoint.port == 0 && endpoint.unixPath.empty())) return usage();
  for (; i < argc; ++i) {
    if (!appendItem(argv[i], &request)) {
      fprintf(stderr, "vxclient: bad item '%s'\n", argv[i]);
      return usage();
    }
  }
  Exchange result = exchange(endpoint, request, timeoutMs, pacing);
  if (!result.connected) {
    fprintf(stderr, "vxclient: cannot connect\n");
    return 1;
  }
  if (!result.reply.eof) {
    fprintf(stderr, "vxclient: the reply did not end within %d ms\n", timeoutMs);
    return 1;
  }
  if (!show(format, result.reply.bytes)) {
    fprintf(stderr, "vxclient: the reply is not a %s reply: %s\n", format.c_str(),
            hexBytes(result.reply.bytes).c_str());
    return 1;
  }
  return 0;
}
