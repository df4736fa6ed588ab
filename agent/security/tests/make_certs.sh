#!/usr/bin/env bash
# make_certs.sh KIND OUT SUBJECT [START END]: self-signed certificates the keystore tests need
# beyond the shared test PKI, valid from START to END (YYYYMMDDhhmmssZ; default yesterday to 30
# days from now).
#   ca OUT.pem       a CA certificate
#   client OUT.p12   a client certificate and its key in a PKCS #12 file (password "p12secret",
#                    friendly name "client")
set -euo pipefail
kind=$1 out=$2 subject=$3
start=${4:-$(date -u -d '-1 days' +%Y%m%d%H%M%SZ)}
end=${5:-$(date -u -d '30 days' +%Y%m%d%H%M%SZ)}
case "$kind" in
  ca) extensions='basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign' ;;
  client) extensions='basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth' ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/key.pem" 2>/dev/null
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
organizationalUnitName = optional
organizationName = optional
countryName = optional
[ext]
$extensions
CNF
openssl req -new -key "$work/key.pem" -subj "$subject" -out "$work/req.csr" 2>/dev/null
openssl ca -batch -notext -selfsign -preserveDN -config "$work/ca.cnf" -in "$work/req.csr" \
  -out "$work/cert.pem" -startdate "$start" -enddate "$end" 2>/dev/null
if [ "$kind" = ca ]; then
  cp "$work/cert.pem" "$out"
else
  openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -name client \
    -passout pass:p12secret -out "$out"
fi
