#!/bin/sh
# make_tls.sh DIR: a test CA (ca.crt) and a server certificate for localhost
# and 127.0.0.1 (server.crt, server.key), plus a second, unrelated CA
# (other-ca.crt) that trusts nothing of ours.
set -e
cd "$1"
o=openssl
$o req -x509 -new -nodes -newkey rsa:2048 -keyout ca.key -out ca.crt -days 2 -subj "/CN=Tazlo Stub CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
$o req -new -nodes -newkey rsa:2048 -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
$o x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile server.ext 2>/dev/null
$o req -x509 -new -nodes -newkey rsa:2048 -keyout other-ca.key -out other-ca.crt -days 2 -subj "/CN=Other CA" \
  -addext basicConstraints=critical,CA:TRUE 2>/dev/null
