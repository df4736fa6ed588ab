#!/usr/bin/env bash
# issue_client_cert.sh PKI OUT.p12 SUBJECT START END: a client certificate of the test PKI (made by
# platform/kpzkit/testing/make_test_pki.sh in PKI), issued by its intermediate CA and valid from
# START to END (YYYYMMDDhhmmssZ), with its key and chain in OUT.p12 (password "p12secret").
set -euo pipefail
pki=$1 out=$2 subject=$3 start=$4 end=$5
work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/key.pem" 2>/dev/null
openssl req -new -key "$work/key.pem" -subj "$subject" -out "$work/req.csr" 2>/dev/null
(cd "$pki" && openssl ca -batch -notext -config db-intermediate/ca.cnf -in "$work/req.csr" \
  -out "$work/cert.pem" -startdate "$start" -enddate "$end" -extfile ext.cnf -extensions client \
  2>/dev/null)
openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -certfile "$pki/ca-chain.pem" \
  -name client -passout pass:p12secret -out "$out"
