#!/usr/bin/env bash
# The demo link run: installs the packages, builds, prepares a demo installation beside the build
# (settings files in plain form, an Orvanta ERP seeded with the demo company 한빛정밀(주) behind the
# SQL Server stand-in tds-sim, reached over TDS with an encrypted, verified login as a real SQL Server
# is, and, when a private Firebird server can be started, a Marlo2 ERP of 코르반상사 on it), starts the
# stand-in Corvane service corvane-sim with the resolutions it hands out, runs the link runner once
# without a window, stops the services and shows the run log and what moved.
#
# Usage: scripts/demo.sh [--fresh] [--no-build] [--pellomy] [--fenwold]
#   --fresh     start over with a newly seeded ERP and service state
#   --no-build  use the programs already built (skips the package check and the build)
#   --pellomy   afterwards, a Keen_Spend (Pellomy) installation in demo/pellomy/ against pellomy-sim
#               over HTTPS: departments, corporate cards and a card resolution into its own ERP
#   --fenwold   afterwards, a Fenwold installation in demo/fenwold/: a dealer's ERP and the Fenwold
#               link server (both on the embedded engine) exchange masters, purchases and orders
# The demo folder (demo/) keeps the ERP database and what the service still has to hand out, so a
# second run finds nothing new and says so. Environment: CORVANE_BUILD_DIR (default build-release,
# the Release build that scripts/package.sh uses too),
# CORVANE_DEMO_DIR (default demo), CORVANE_DEMO_FIREBIRD=0 (leave the Firebird site out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${CORVANE_BUILD_DIR:-$root/build-release}
demo=${CORVANE_DEMO_DIR:-$root/demo}
jobs=$(nproc 2>/dev/null || echo 2)
fresh=0
build_it=1
pellomy=0
fenwold=0
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=1 ;;
    --no-build) build_it=0 ;;
    --pellomy) pellomy=1 ;;
    --fenwold) fenwold=1 ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $arg (try --help)" >&2; exit 2 ;;
  esac
done

step() { printf '\n== %s\n' "$*"; }

# Only what the demo runs: the runner with its check program and library, the stand-in services and
# the tool that seeds the stand-in ERPs. The tests are built by scripts/test.sh.
targets=(CorvaneLinkData_Real CorvaneLinkData_Check cvLink corvane-sim orvanta-testkit tds-sim)
programs=(CorvaneLinkData_Real CorvaneLinkData_Check cvLink.so corvane-sim orvanta-testkit tds-sim)
if [ "$pellomy" -eq 1 ]; then targets+=(pellomy-sim); programs+=(pellomy-sim); fi
if [ "$build_it" -eq 1 ]; then
  step "1/6 packages (scripts/install-deps.sh)"
  scripts/install-deps.sh
  step "2/6 build ($build: Release, ${targets[*]})"
  # The same configuration as scripts/package.sh, so the package reuses this build.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
  cmake --build "$build" -j"$jobs" --target "${targets[@]}"
fi
bin=$build/bin

missing=()
for program in "${programs[@]}"; do
  [ -e "$bin/$program" ] || missing+=("$program")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "demo: not built: ${missing[*]} (missing in $bin); the demo needs ${programs[*]}." >&2
  exit 1
fi

step "3/6 demo installation ($demo)"
if [ "$fresh" -eq 1 ]; then
  rm -rf "$demo"
fi
mkdir -p "$demo/ini"
db=$demo/orvanta.db
state=$demo/corvane-sim-state.json
if [ ! -f "$db" ] || [ ! -f "$state" ]; then
  "$bin/orvanta-testkit" create "$db" demo
  "$bin/orvanta-testkit" resolutions "$state"
  echo "   ERP orvanta.db newly seeded with the demo company; the service will hand out its resolutions"
else
  echo "   ERP orvanta.db and the service state kept from the previous demo run (--fresh starts over)"
fi

# The Firebird line: a Marlo2 ERP on the private test server. The database file stays in the demo
# folder; the server runs only while the demo does.
fdb=$demo/marlo2.fdb
fb_mark=$demo/firebird.mark
fb_port=""
stop_firebird() {
  if [ -f "$fb_mark" ]; then
    scripts/firebird-test-server.sh stop --mark "$fb_mark" >/dev/null 2>&1 || true
  fi
}
if [ "${CORVANE_DEMO_FIREBIRD:-1}" != 0 ]; then
  if fb_env=$(scripts/firebird-test-server.sh start --mark "$fb_mark" 2>"$demo/firebird.err"); then
    fb_port=$(sed -n 's/^FB_PORT=//p' <<<"$fb_env")
    fb_password=$(sed -n 's/^FB_PASSWORD=//p' <<<"$fb_env")
    if [ ! -f "$fdb" ]; then
      if ISC_PASSWORD=$fb_password testkit/marlo2/marlo2-load.sh --seed "127.0.0.1/$fb_port:$fdb" \
        >"$demo/marlo2-load.out" 2>&1; then
        # A card resolution for the Marlo2 site: the approval of 11,000 won split into 10,000 + 1,000 VAT.
        jq '.resolutions.resollist_card_l001.F0A1B2C3D4 = [{"APPR_SEQ_NO": "M2026010501",
              "RESOLLIST_SEQ_NO": "1", "CLASS1": "A", "CARD_NO": "9410123412341234", "APPR_NO": "30010001",
              "ARAP_CD": "U01", "BIGO": "거래처 점심 식대"}]' "$state" >"$state.new" && mv "$state.new" "$state"
        echo "   Marlo2 ERP marlo2.fdb newly created and seeded on the Firebird server (port $fb_port)"
      else
        echo "   the Marlo2 ERP could not be created; the demo runs the SQL Server line only:"
        sed 's/^/     /' "$demo/marlo2-load.out"
        rm -f "$fdb"
        fb_port=""
      fi
    else
      echo "   Marlo2 ERP marlo2.fdb kept from the previous demo run (Firebird server on port $fb_port)"
    fi
  else
    echo "   no Firebird server could be started; the demo runs the SQL Server line only:"
    sed 's/^/     /' "$demo/firebird.err"
  fi
fi

sim_pid=""
sim_out=$demo/corvane-sim.out
stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
}
pellomy_pid=""
stop_pellomy() {
  if [ -n "$pellomy_pid" ] && kill -0 "$pellomy_pid" 2>/dev/null; then
    kill -TERM "$pellomy_pid" 2>/dev/null || true
    wait "$pellomy_pid" 2>/dev/null || true
  fi
  pellomy_pid=""
}
tds_pid=""
stop_tds() {
  if [ -n "$tds_pid" ] && kill -0 "$tds_pid" 2>/dev/null; then
    kill -TERM "$tds_pid" 2>/dev/null || true
    wait "$tds_pid" 2>/dev/null || true
  fi
  tds_pid=""
}
trap 'stop_sim; stop_firebird; stop_pellomy; stop_tds' EXIT

# Waits until the stand-in service (process $1, output file $2) has printed its setting "$3=..." and
# prints the value; a service that ends or stays silent for 10 s stops the demo with its output.
service_setting() {
  local pid=$1 out=$2 key=$3 value=""
  for _ in $(seq 1 100); do
    value=$(sed -n "s/^$key=//p" "$out" | head -n1)
    [ -n "$value" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$value" ]; then
    echo "demo: $(basename "$out" .out) did not start:" >&2
    cat "$out" >&2
    return 1
  fi
  printf '%s\n' "$value"
}

# --check (what it checks: $2) and one headless link run of the installation in folder $1; the run's
# exit status goes into run_status.
check_and_run() {
  echo "-- CorvaneLinkData_Real --check ($2)"
  CORVANE_HOME=$1 "$bin/CorvaneLinkData_Real" --check | sed 's/^/   /' ||
    echo "   the check found problems; the link run goes ahead and shows them"
  echo "-- CorvaneLinkData_Real --headless --once"
  set +e
  CORVANE_HOME=$1 "$bin/CorvaneLinkData_Real" --headless --once
  run_status=$?
  set -e
  echo "   exit status $run_status ($([ $run_status -eq 0 ] && echo 'every step succeeded' || echo 'a step failed, see the run log'))"
}

step "4/6 stand-in Corvane service (corvane-sim)"
"$bin/corvane-sim" --seed "$state" >"$sim_out" 2>&1 &
sim_pid=$!
url=$(service_setting "$sim_pid" "$sim_out" CORVANE_URL) || exit 1
base=${url%/corvane/api}
echo "   $url"

# The Orvanta ERP orvanta.db behind tds-sim, as the database "orvanta" of a SQL Server at 127.0.0.1:
# the link opens it through unixODBC and FreeTDS, encrypted and with the server's certificate
# verified against the CA_FILE of ini/SqlServer.ini (a certificate made here for 127.0.0.1).
echo "-- SQL Server stand-in (tds-sim)"
tls=$demo/tls
if [ ! -f "$tls/tds-sim.pem" ]; then
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/tds-sim.key" -out "$tls/tds-sim.pem" -days 365 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost >/dev/null 2>&1
fi
rm -f "$demo/tds-sim.port"
"$bin/tds-sim" --listen 127.0.0.1:0 --port-file "$demo/tds-sim.port" --data-dir "$demo" --login "sa:demo" \
  --tls-cert "$tls/tds-sim.pem" --tls-key "$tls/tds-sim.key" ${CORVANE_DEMO_TDS_TRACE:+--trace "$CORVANE_DEMO_TDS_TRACE"} >"$demo/tds-sim.out" 2>&1 &
tds_pid=$!
for _ in $(seq 1 100); do
  [ -s "$demo/tds-sim.port" ] && break
  kill -0 "$tds_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$demo/tds-sim.port" ]; then
  echo "demo: tds-sim did not start:" >&2
  cat "$demo/tds-sim.out" >&2
  exit 1
fi
tds_port=$(cat "$demo/tds-sim.port")
echo "   127.0.0.1,$tds_port: database orvanta (orvanta.db), login sa, TLS with tls/tds-sim.pem"

# Settings files in plain form: CP949 text with CR LF, as the programs write them in development mode.
ini_dir=$demo/ini
write_ini() {
  local name=$1
  shift
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP949 >"$ini_dir/$name"
}
site() {
  printf '%s\n' "[$1]" "LINK_KEY=FDEMO00001" "LINK_NM=한빛정밀 ERP" "DB_KIND=MS-SQL" "IP=127.0.0.1" \
    "PORT=$tds_port" "DB_NM=orvanta" "ID=sa" "PASS=demo" "WOPL_CD=" "BIZ_NO=$2" "BIZ_NM=$3" \
    "BIZ_REG_NO=1248512345" ""
}
write_ini ProjectKind.ini "[PROJECT_KIND]" "PROJECT_NAME=CORVANE_LINK"
write_ini CorvaneURL.ini "[CorvaneURL]" "DEV_URL=$url" "REAL_URL=$url"
write_ini CorvaneInfo.ini "[CorvaneInfo]" "SITEKEY=1248512345" "ID=hanbit-admin" "PASS=hanbit-demo" \
  "CERT_KEY=HBP-DEMO-CERT-7741"
write_ini MarloDBinfo.ini "[FDEMO00001]" "LINK_KEY=FDEMO00001" "LINK_NM=한빛정밀 ERP" "DB_KIND=MS-SQL" \
  "IP=127.0.0.1" "PORT=$tds_port" "DB_NM=orvanta" "ID=sa" "PASS=demo"
write_ini SqlServer.ini "[SqlServer]" "CA_FILE=tls/tds-sim.pem"
firebird_site() {
  printf '%s\n' "[FSITE00003]" "LINK_KEY=FDEMO00002" "LINK_NM=코르반상사 Marlo 2.0" "DB_KIND=FIRE BIRD" \
    "IP=127.0.0.1" "PORT=$fb_port" "DB_NM=$fdb" "ID=SYSDBA" "PASS=" "WOPL_CD=W01" \
    "BIZ_NO=F0A1B2C3D4" "BIZ_NM=코르반상사 본사" "BIZ_REG_NO=1248100998" ""
}
mapfile -t sites < <(
  site FSITE00001 1000 "한빛정밀 본사"
  site FSITE00002 2000 "한빛정밀 해온공장"
  if [ -n "$fb_port" ]; then firebird_site; fi
)
write_ini MarloSiteInfo.ini "${sites[@]}"
if [ -n "$fb_port" ]; then
  write_ini FirebirdLogin.ini "[FirebirdLogin]" "USER=SYSDBA" "PASS=$fb_password"
else
  rm -f "$demo/ini/FirebirdLogin.ini"
fi
echo "   ini/: ProjectKind, CorvaneURL, CorvaneInfo, MarloDBinfo, MarloSiteInfo, SqlServer$([ -n "$fb_port" ] && echo ', FirebirdLogin') (plain)"

count() { sqlite3 "$db" "$1" 2>/dev/null || echo 0; }
booked_before=$(count "select count(*) from SL_TRMAST")

step "5/6 link run"
check_and_run "$demo" "settings and database connections, nothing sent"
status=$run_status

received=$(curl -s "$base/_sim/received")
printf '%s\n' "$received" >"$demo/corvane-sim-received.json"
# What the service still has to hand out goes into the state of the next demo run.
next=$(cat "$state")
for key in $(jq -r '.resolutions // {} | keys[]' "$state"); do
  for biz in $(jq -r --arg k "$key" '.resolutions[$k] | keys[]' "$state"); do
    pending=$(curl -s "$base/_sim/pending?key=$key&biz_no=$biz")
    next=$(jq --arg k "$key" --arg b "$biz" --argjson p "$pending" '.resolutions[$k][$b] = $p' <<<"$next")
  done
done
printf '%s\n' "$next" >"$state"
stop_sim
stop_tds

step "6/6 result"
echo "-- run log (CorvaneLinkData.log)"
iconv -f CP949 -t UTF-8 "$demo/CorvaneLinkData.log" | tr -d '\r' | sed 's/^/   /'
echo "-- daily log: $(ls "$demo/logs" | tail -n1) under $demo/logs"

echo "-- what the service received (API id: requests, records, answers)"
jq -r '
  def records: (.request.REQ_DATA[0] // {}) | [.[] | arrays | length] | add // 0;
  [.[] | {key, rec: records, rc: (if .result_code == "" then "no answer" else .result_code end)}]
  | group_by(.key) | sort_by(.[0].key)
  | .[] | "   \(.[0].key): \(length) request(s), \(map(.rec) | add) record(s), answers \(map(.rc) | unique | join(","))"' \
  <<<"$received"

sent=$(jq '[.[] | select(.key | test("_(c001)$")) | select(.key != "resollist_rcv_c001")
           | (.request.REQ_DATA[0] // {}) | [.[] | arrays | length] | add // 0] | add // 0' <<<"$received")
confirmed=$(jq '[.[] | select(.key == "resollist_rcv_c001") | (.request.REQ_DATA[0].RCV_REC // []) | length] | add // 0' \
  <<<"$received")
booked_after=$(count "select count(*) from SL_TRMAST")
pending_rows=$(count "select (select count(*) from LK_BA_SITE where TRMS_STS in ('ES','EG'))
  + (select count(*) from LK_BA_DEPT where TRMS_STS in ('ES','EG'))
  + (select count(*) from LK_BA_BIZSECTION where TRMS_STS in ('ES','EG'))
  + (select count(*) from LK_BA_EMP_INFO where TRMS_STS in ('ES','EG'))
  + (select count(*) from LK_SL_ACC_CD where TRMS_STS in ('ES','EG'))
  + (select count(*) from LK_BA_ARAP_CD where TRMS_STS in ('ES','EG'))
  + (select count(*) from LK_CATS_TMP_CARDINFO where TRMS_STS in ('ES','EG'))")

echo "-- summary"
echo "   records sent to the service: $sent"
echo "   resolution lines received and confirmed: $confirmed"
echo "   resolutions booked into the ERP (SL_TRMAST): $((booked_after - booked_before)) (now $booked_after in all)"
echo "   staging rows left unsent in the ERP ('ES'/'EG', not picked up by this installation): $pending_rows"
if [ -n "$fb_port" ]; then
  fb_count() {
    echo "SELECT COUNT(*) FROM $1;" |
      ISC_USER=SYSDBA ISC_PASSWORD=$fb_password isql-fb -q -ch NONE "127.0.0.1/$fb_port:$fdb" 2>/dev/null |
      awk 'NF { v = $1 } END { print v + 0 }'
  }
  fb_pending=0
  for t in LK_BA_SITE LK_BA_DEPT LK_BA_BIZSECTION LK_BA_EMP_INFO LK_SL_ACC_CD LK_BA_ARAP_CD; do
    fb_pending=$((fb_pending + $(fb_count "$t WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')")))
  done
  echo "   Marlo2 (Firebird): card approvals with a booked VAT split: $(fb_count "ISS_APPR_HIS WHERE SUPPLY_AMT IS NOT NULL");" \
    "staging rows still pending: $fb_pending"
fi
if [ "$sent" -eq 0 ] && [ "$confirmed" -eq 0 ]; then
  echo "   nothing new: no staged row was waiting to be sent and the service had no resolutions to hand out."
fi
overall=$status

# The Fenwold dealer link: an installation of its own (kind FENWOLD_LINK) between a dealer's ERP and
# the Fenwold link server, both on the embedded engine; no web service.
if [ "$fenwold" -eq 1 ]; then
  home=$demo/fenwold
  step "Fenwold installation ($home)"
  mkdir -p "$home/ini"
  if [ ! -f "$home/linkserver.db" ] || [ ! -f "$home/erp.db" ]; then
    "$bin/orvanta-testkit" fenwold "$home/linkserver.db" "$home/erp.db" >/dev/null
    echo "   link server fenwold/linkserver.db (dealer D001) and ERP fenwold/erp.db newly created and seeded"
  else
    echo "   link server and ERP kept from the previous demo run (--fresh starts over)"
  fi
  ini_dir=$home/ini
  write_ini ProjectKind.ini "[PROJECT_KIND]" "PROJECT_NAME=FENWOLD_LINK"
  write_ini Fenwoldinfo.ini "[대리점코드]" "TXNCONNCD=D001" "" \
    "[연동서버]" "IP=sqlite" "PORT=" "DB_NM=linkserver.db" "ID=sa" "PASS=" "" \
    "[Marlo 서버]" "IP=sqlite" "PORT=" "DB_NM=erp.db" "ID=sa" "PASS="
  echo "   ini/: ProjectKind (FENWOLD_LINK), Fenwoldinfo (agency code D001, both databases; plain)"
  # Rows of the link server still waiting for the dealer (IF_STS 'ES'), over every table that has one.
  waiting() {
    local total=0 t
    for t in $(sqlite3 "$home/linkserver.db" "select name from sqlite_master where type = 'table'"); do
      if sqlite3 "$home/linkserver.db" "select 1 from pragma_table_info('$t') where name = 'IF_STS'" | grep -q 1; then
        total=$((total + $(sqlite3 "$home/linkserver.db" "select count(*) from $t where IF_STS = 'ES'")))
      fi
    done
    echo "$total"
  }
  waiting_before=$(waiting)
  check_and_run "$home" "agency code and both databases"
  fenwold_status=$run_status
  echo "-- run log (fenwold/CorvaneLinkData.log)"
  iconv -f CP949 -t UTF-8 "$home/CorvaneLinkData.log" | tr -d '\r' | sed 's/^/   /'
  echo "-- summary"
  echo "   link-server rows taken by the dealer's ERP: $((waiting_before - $(waiting))) (still waiting: $(waiting))"
  [ "$overall" -ne 0 ] || overall=$fenwold_status
fi

[ "$pellomy" -eq 1 ] || exit $overall

# The Keen_Spend link: an installation of its own (kind PELLOMY_LINK) on its own Orvanta ERP, against
# pellomy-sim over HTTPS with a test authority made at start (CA_FILE names it).
home=$demo/pellomy
pdb=$home/orvanta.db
step "Keen_Spend (Pellomy) installation ($home)"
mkdir -p "$home/ini"
if [ ! -f "$pdb" ]; then
  "$bin/orvanta-testkit" create "$pdb" demo >/dev/null
  # A card approval that the service's resolution completes (class A: APV_CAN_YN "1").
  sqlite3 "$pdb" "INSERT INTO CATS_TMP_APPROVAL (SEQ, COMPANYID, CLASS, CARDNO, APPRNO, TRANSDATE, TRANSTIME,
    CURRCODE, APPRTOT, APPRAMT, VAT, TRACQ) VALUES (2001, '1248512345', 'A', '9410555500001001', '71000001',
    '20261205', '123000', 'KRW', 27500, 25000, 2500, 'KB')"
  echo "   ERP pellomy/orvanta.db newly seeded with the demo company and one open card approval"
else
  echo "   ERP pellomy/orvanta.db kept from the previous demo run (--fresh starts over)"
fi
pellomy_out=$home/pellomy-sim.out
"$bin/pellomy-sim" --seed testkit/pellomy-sim/pellomy_demo_seed.json --tls-dir "$home/tls" >"$pellomy_out" 2>&1 &
pellomy_pid=$!
api_url=$(service_setting "$pellomy_pid" "$pellomy_out" PELLOMY_URL) || exit 1
dept_url=$(service_setting "$pellomy_pid" "$pellomy_out" PELLOMY_DEPT_URL) || exit 1
ca_file=$(service_setting "$pellomy_pid" "$pellomy_out" CA_FILE) || exit 1
pellomy_base=${api_url%/api}
echo "   pellomy-sim: $dept_url, $api_url (CA_FILE $ca_file)"

ini_dir=$home/ini
write_ini ProjectKind.ini "[PROJECT_KIND]" "PROJECT_NAME=PELLOMY_LINK"
write_ini PellomyURL.ini "[PellomyURL]" "DEV_DEPT_URL=$dept_url" "DEV_URL=$api_url" "REAL_DEPT_URL=$dept_url" \
  "REAL_URL=$api_url" "CA_FILE=$ca_file"
write_ini PellomyInfo.ini "[PellomyInfo]" "SITEKEY=1248512345" "ID=hanbit-keen" "PASS=keen-demo" \
  "USE_INTT_ID=UTLZ_HB0001" "BSNN_NO=1248512345" "BSUN_ID=BU10" "PTL_ID=PTL_3" "CHNL_ID=CHNL_1"
write_ini MarloDBinfo.ini "[FDEMO00011]" "LINK_KEY=FDEMO00011" "LINK_NM=한빛정밀 ERP" "DB_KIND=MS-SQL" \
  "IP=sqlite" "PORT=" "DB_NM=orvanta.db" "ID=sa" "PASS=demo"
mapfile -t sites < <(site FSITE00011 1000 "한빛정밀 본사" | sed 's/LINK_KEY=FDEMO00001/LINK_KEY=FDEMO00011/')
write_ini MarloSiteInfo.ini "${sites[@]}"
echo "   ini/: ProjectKind (PELLOMY_LINK), PellomyURL, PellomyInfo, MarloDBinfo, MarloSiteInfo (plain)"

pcount() { sqlite3 "$pdb" "$1" 2>/dev/null || echo 0; }
depts_before=$(pcount "select count(*) from BA_DEPT where DEPT_CD like 'PD%'")
check_and_run "$home" "settings, Pellomy login and certificates, database connections"
pellomy_status=$run_status
pellomy_received=$(curl -s --cacert "$ca_file" "$pellomy_base/_sim/received")
stop_pellomy
echo "-- run log (pellomy/CorvaneLinkData.log)"
iconv -f CP949 -t UTF-8 "$home/CorvaneLinkData.log" | tr -d '\r' | sed 's/^/   /'
echo "-- what the service received (message: requests)"
jq -r 'group_by(.tran_no) | .[] | "   \(.[0].tran_no): \(length) request(s)"' <<<"$pellomy_received"
echo "-- summary"
echo "   departments taken into BA_DEPT: $(( $(pcount "select count(*) from BA_DEPT where DEPT_CD like 'PD%'") - depts_before ))" \
  "(now $(pcount "select count(*) from BA_DEPT where DEPT_CD like 'PD%'") from the service)"
echo "   corporate cards in CATS_TMP_CARDINFO / LK_CATS_TMP_CARDINFO:" \
  "$(pcount "select count(*) from CATS_TMP_CARDINFO where CardNo like '%5555%'") /" \
  "$(pcount "select count(*) from LK_CATS_TMP_CARDINFO where CardNo like '%5555%'")"
echo "   card approvals completed by a resolution (APPRSTS 3): $(pcount "select count(*) from CATS_TMP_APPROVAL where APPRSTS = '3'")"
[ "$overall" -eq 0 ] && exit $pellomy_status
exit $overall
