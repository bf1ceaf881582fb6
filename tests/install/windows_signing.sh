#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/sign-windows with a throw-away code-signing certificate made here:
# the installer it makes, and the programs and DLLs inside it (as cpack
# staged them), carry a signature that osslsigncode verifies against that
# certificate. Run by scripts/test-windows after the installer test; it
# makes the installer anew, so the build's installer is signed with the
# throw-away certificate afterwards.
#
#   tests/install/windows_signing.sh BUILD WORK
set -euo pipefail
build=$1 work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() {
  echo "signing test: $*" >&2
  exit 1
}
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=packwarden test signing" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || fail "openssl could not make a certificate"

installer=$("$root/scripts/sign-windows" --build "$build" --cert "$work/cert.pem" --key "$work/key.pem")
staged=$(dirname "$installer")/_CPack_Packages/win64/NSIS/$(basename "$installer" .exe)
[[ -d $staged ]] || fail "no staged tree at $staged"
verified=0
for file in "$installer" "$staged"/bin/*.exe "$staged"/bin/*.dll "$staged"/bin/*/*.dll; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$file" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "$(basename "$file") carries no signature that verifies"; }
  grep -q "Signature verification: ok" "$work/verify.log" || fail "$(basename "$file"): $(tail -n 3 "$work/verify.log")"
  verified=$((verified + 1))
done
# And one from another certificate does not verify against this one.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=someone else" -keyout "$work/other.key" \
  -out "$work/other.pem" >/dev/null 2>&1
! osslsigncode verify -CAfile "$work/other.pem" -in "$installer" >/dev/null 2>&1 ||
  fail "the installer verifies against a certificate that did not sign it"
echo "signed: $(basename "$installer") and $((verified - 1)) programs and DLLs in it, each verified"
