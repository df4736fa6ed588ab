#!/usr/bin/env bash
# no_toolkit_link.sh DIR: fails when an agent library or program below DIR links OpenSSL or the
# toolkit's libraries, or refers to one of their symbols itself (the agent loads the toolkit at run
# time and calls it by pointer). Test and fuzz programs are not the agent's and are left out.
set -uo pipefail
dir=$1
symbols='^(SSL_|SSL_CTX_|EVP_|X509|PKCS|BIO_|OPENSSL_|ERR_|RSA_|d2i_|i2d_|kpz_|KPZKM_|VRC_)'
status=0 checked=0
while IFS= read -r -d '' file; do
  case "$file" in *_test|*_fuzz|*_bench|*/CMakeFiles/*) continue ;; esac
  kind=$(head -c 4 "$file" | od -An -c | tr -d ' ')
  if [ "$kind" = '177ELF' ]; then
    [ -x "$file" ] || continue
    if readelf -d "$file" | grep -E 'NEEDED.*(libssl|libcrypto|libkpz7)'; then
      echo "$file links OpenSSL or the toolkit"; status=1
    fi
  elif [[ "$file" != *.a ]]; then
    continue
  fi
  checked=$((checked + 1))
  # An archive's own definitions (the agent's pointers named after toolkit calls) do not count.
  defined=$(nm --defined-only "$file" 2>/dev/null | awk 'NF >= 3 {print $3}' | sort -u)
  if nm -u "$file" 2>/dev/null | awk '$1 == "U" {print $2}' | sort -u |
      comm -23 - <(printf '%s\n' "$defined") | grep -E "$symbols"; then
    echo "$file refers to OpenSSL or toolkit symbols"; status=1
  fi
done < <(find "$dir" -type f \( -name '*.a' -o -perm -u+x \) -print0)
echo "checked $checked files"
[ "$checked" -gt 0 ] || { echo "nothing to check below $dir"; exit 1; }
exit $status
