#!/bin/sh
# Writes the key and self-signed certificate of the local HTTPS test server
# (127.0.0.1 only) that the version check tests talk to:
# tests/data/app/tls/local_server.key and local_server.crt.
# A test fixture, not a secret: it serves nothing but the tests' loopback
# server, which trusts it explicitly.
set -e
out="$(dirname "$0")/../tests/data/app/tls"
mkdir -p "$out"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 36500 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$out/local_server.key" -out "$out/local_server.crt"
