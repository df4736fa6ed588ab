#!/usr/bin/env bash
# make_certs.sh KIND OUT ...: certificates the keystore tests need beyond the shared test PKI.
#   ca OUT.pem "SUBJECT" START END       a self-signed CA valid from START to END (YYYYMMDDhhmmssZ)
#   client OUT.p12 "SUBJECT"              a self-signed client certificate and its key in a PKCS #12
#                                         file (password "p12secret", friendly name "client")
set -euo pipefail
kind=$1 out=$2 subject=$3
work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/key.pem" 2>/dev/null
case "$kind" in
  ca)
    : > "$work/index.txt"
    echo 1000 > "$work/serial"
    cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = self
[self]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
private_key = $work/key.pem
default_md = sha256
policy = any
unique_subject = no
x509_extensions = ext
[any]
commonName = supplied
organizationName = optional
[ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
CNF
    openssl req -new -key "$work/key.pem" -subj "$subject" -out "$work/ca.csr" 2>/dev/null
    openssl ca -batch -notext -selfsign -config "$work/ca.cnf" -in "$work/ca.csr" -out "$out" \
      -startdate "$4" -enddate "$5" 2>/dev/null
    ;;
  client)
    openssl req -x509 -new -key "$work/key.pem" -subj "$subject" -days 30 -sha256 \
      -out "$work/cert.pem" 2>/dev/null
    openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -name client \
      -passout pass:p12secret -out "$out"
    ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
