#!/usr/bin/env bash
# The demo as a newcomer runs it, on the programs of this build folder (scripts/demo.sh --no-build):
# the Korean names of the Firebird ERP reach the stand-in service byte for byte, and the run log
# has no line about characters the wire could not carry; the Orvanta sites are reached through
# tds-sim as a SQL Server; the Fenwold demo (--fenwold) moves rows between the link server and the
# dealer's ERP.
#   scripts/tests/test_demo.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

demo=$work/demo
status=0
CORVANE_BUILD_DIR=$build CORVANE_DEMO_DIR=$demo "$src/scripts/demo.sh" --no-build --fenwold >"$work/demo.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "demo.sh ended with status $status"
grep -q 'Marlo2 ERP marlo2.fdb newly created' "$work/demo.out" || fail "the demo ran without its Firebird site"

# The Orvanta sites are a SQL Server to the link: tds-sim behind unixODBC and FreeTDS, the login
# encrypted and the server's certificate verified; every step of the run succeeded and the service's
# resolutions were booked through it.
grep -Eq '한빛정밀 ERP \(MS-SQL 127\.0\.0\.1,[0-9]+ orvanta\): 접속 성공' "$work/demo.out" ||
  fail "--check did not reach the Orvanta ERP through tds-sim"
grep -Eq '한빛정밀 ERP \(MS-SQL 127\.0\.0\.1,[0-9]+ orvanta\): 암호화 연결, 서버 인증서와 호스트 이름 확인' "$work/demo.out" ||
  fail "the Orvanta ERP connection was not encrypted and verified"
grep -q 'exit status 0 (every step succeeded)' "$work/demo.out" || fail "a step of the demo's link run failed"
booked=$(sed -n 's/.*resolutions booked into the ERP (SL_TRMAST): \([0-9]*\).*/\1/p' "$work/demo.out")
[ "${booked:-0}" -gt 0 ] || fail "no resolution was booked into the Orvanta ERP"

received=$demo/corvane-sim-received.json
[ -s "$received" ] || fail "the demo kept no record of what the service received ($received)"
# Names as the Firebird seed holds them (UTF-8 in the repository, CP949 in the ERP); the service
# decodes the CP949 wire into UTF-8. Records of the Marlo2 site carry its link key as BIZ_NO.
#   API id             | member      | value
cases=(
  "site_rel_c001       | SITE_NM     | 코르반상사 본사"
  "dept_rel_c001       | DEPT_NM     | 경영지원팀"
  "dept_rel_c001       | DEPT_NM     | 영업팀"
  "bizunit_rel_c001    | BIZUNIT_NM  | 신규사업부문"
  "user_rel_c001       | EMP_NM      | 홍길동"
  "user_rel_c001       | EMP_NM      | 김영희"
)
for row in "${cases[@]}"; do
  IFS='|' read -r key member value <<<"$row"
  key=$(echo $key) member=$(echo $member) value=$(sed 's/^ *//; s/ *$//' <<<"$value")
  found=$(jq -r --arg k "$key" --arg m "$member" '.[] | select(.key == $k) | .request | ..
            | objects | select(.BIZ_NO? == "F0A1B2C3D4") | .[$m]? | strings' "$received" 2>/dev/null || true)
  grep -qxF "$value" <<<"$found" ||
    fail "$key $member: '$value' did not arrive as it stands in the ERP; the service got: $(tr '\n' ',' <<<"$found")"
done

log=$demo/CorvaneLinkData.log
if [ -f "$log" ]; then
  lost=$(iconv -f CP949 -t UTF-8 "$log" | grep -F "CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄" || true)
  [ -z "$lost" ] || fail "the run log reports characters the wire could not carry: $lost"
else
  fail "no run log $log"
fi

taken=$(sed -n "s/.*link-server rows taken by the dealer's ERP: \([0-9]*\).*/\1/p" "$work/demo.out")
[ "${taken:-0}" -gt 0 ] || fail "the Fenwold demo took no rows from the link server"
grep -q '연동 성공' <(iconv -f CP949 -t UTF-8 "$demo/fenwold/CorvaneLinkData.log" 2>/dev/null) ||
  fail "the Fenwold run log shows no successful step"

if [ "$failures" -gt 0 ]; then
  echo "---- demo output" >&2
  cat "$work/demo.out" >&2
  exit 1
fi
echo "test_demo: the demo's Korean names arrived intact"
