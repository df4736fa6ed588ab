#!/usr/bin/env bash
# make_test_pki.sh DIR [rsa]: makes a throw-away PKI for tests with the openssl command. Every key is
# new, so nothing private is ever committed.
#
#   ca.pem / ca.key                 root CA "Test Root CA"
#   intermediate.pem / .key         intermediate CA below the root
#   ca-chain.pem                    intermediate + root
#   server.pem / .key               localhost, 127.0.0.1 and ::1, by the intermediate
#   server-chain.pem                server + intermediate (what a server presents)
#   server-expired-chain.pem        ended yesterday (key server.key)
#   server-future-chain.pem         starts in ten days (key server.key)
#   server-otherhost-chain.pem      names only other.example (key server.key)
#   server-rsa-chain.pem / .key     with "rsa" only: an RSA 2048 certificate for localhost
#   other-ca.pem, untrusted-chain.pem  a second root and a localhost server below it
#   client.pem / .key, client.p12   CN=1234567, OU=ZOMV AGENT, O=Test Org, C=US (chain in .p12)
#   client-expired.pem / .p12       the same identity, ended yesterday (key client.key)
# The PKCS #12 files are protected with the password "p12secret".
set -euo pipefail
dir=$1

mkdir -p "$dir"
cd "$dir"
days_from_now() { date -u -d "$1 days" +%Y%m%d%H%M%SZ; }
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
[otherhost]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
[client]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
CNF

# signer NAME: a minimal "openssl ca" set-up for the CA NAME (NAME.pem, NAME.key).
signer() {
  mkdir -p "db-$1"
  : > "db-$1/index.txt"
  [ -f "db-$1/serial" ] || echo 1000 > "db-$1/serial"
  cat > "db-$1/ca.cnf" <<CNF
[ca]
default_ca = signer
[signer]
database = db-$1/index.txt
new_certs_dir = db-$1
serial = db-$1/serial
certificate = $1.pem
private_key = $1.key
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
organizationalUnitName = optional
organizationName = optional
countryName = optional
CNF
}

# issue CA SUBJECT KEY OUT SECTION START END
issue() {
  openssl req -new -key "$3" -subj "$2" -out "$4.csr" 2>/dev/null
  openssl ca -batch -notext -config "db-$1/ca.cnf" -in "$4.csr" -out "$4" \
    -startdate "$6" -enddate "$7" -extfile ext.cnf -extensions "$5" 2>/dev/null
  rm -f "$4.csr"
}

now=$(days_from_now -1)
later=$(days_from_now 365)

root_ca() {
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days 3650 -sha256 \
    -extensions ca -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n'; cat ext.cnf) \
    -out "$1.pem" 2>/dev/null
  signer "$1"
}
root_ca ca "/CN=Test Root CA/O=Test Org"
root_ca other-ca "/CN=Other Root CA/O=Elsewhere"

key intermediate.key
issue ca "/CN=Test Intermediate CA/O=Test Org" intermediate.key intermediate.pem intermediate \
  "$now" "$(days_from_now 3000)"
signer intermediate
cat intermediate.pem ca.pem > ca-chain.pem

key server.key
issue intermediate "/CN=localhost/O=Test Org" server.key server.pem server "$now" "$later"
issue intermediate "/CN=localhost/O=Test Org" server.key server-expired.pem server \
  "$(days_from_now -30)" "$(days_from_now -1)"
issue intermediate "/CN=localhost/O=Test Org" server.key server-future.pem server \
  "$(days_from_now 10)" "$(days_from_now 400)"
issue intermediate "/CN=other.example/O=Test Org" server.key server-otherhost.pem otherhost \
  "$now" "$later"
for name in server server-expired server-future server-otherhost; do
  cat "$name.pem" intermediate.pem > "$name-chain.pem"
done
if [ "${2:-}" = rsa ]; then  # RSA key generation is the slowest step: only when asked for
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server-rsa.key 2>/dev/null
  issue intermediate "/CN=localhost/O=Test Org" server-rsa.key server-rsa.pem server "$now" "$later"
  cat server-rsa.pem intermediate.pem > server-rsa-chain.pem
fi
issue other-ca "/CN=localhost/O=Elsewhere" server.key untrusted.pem server "$now" "$later"
cp untrusted.pem untrusted-chain.pem

key client.key
subject="/CN=1234567/OU=ZOMV AGENT/O=Test Org/C=US"
issue intermediate "$subject" client.key client.pem client "$now" "$later"
issue intermediate "$subject" client.key client-expired.pem client \
  "$(days_from_now -30)" "$(days_from_now -1)"
for name in client client-expired; do
  openssl pkcs12 -export -in "$name.pem" -inkey client.key -certfile ca-chain.pem \
    -name "$name" -passout pass:p12secret -out "$name.p12"
done
