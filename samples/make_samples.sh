#!/usr/bin/env bash
# make_samples.sh OUT: the sample tree for a first run of vexor. The test
# virus is written from its hex form here, so no file of it is kept anywhere
# in the sources.
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out/docs" "$out/archives" "$out/mail"
hex=58354f2150254041505b345c505a58353428505e2937434329377d2445494341522d5354414e444152442d414e544956495255532d544553542d46494c452124482b482a
eicar() { printf '%s' "$hex" | sed 's/../\\x&/g' | xargs -0 printf '%b'; }
printf 'Nothing to see here.\n' > "$out/docs/readme.txt"
printf 'A clean program stand-in.\n' > "$out/docs/tool.com"
eicar > "$out/eicar.com"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
eicar > "$work/eicar.com"
(cd "$work" && cmake -E tar cf "$out/archives/eicar.zip" --format=zip eicar.com)
(cd "$work" && cmake -E tar cf eicar.tar --format=gnutar eicar.com && gzip -9 -c eicar.tar > "$out/archives/eicar.tar.gz")
{
  printf 'From: sender@example.com\r\nTo: user@example.com\r\nSubject: sample\r\n'
  printf 'MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="b1"\r\n\r\n'
  printf -- '--b1\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n'
  printf -- '--b1\r\nContent-Type: application/octet-stream; name="eicar.com"\r\n'
  printf 'Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename="eicar.com"\r\n\r\n'
  eicar | base64 | sed 's/$/\r/'
  printf -- '--b1--\r\n'
} > "$out/mail/message.eml"
