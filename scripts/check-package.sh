#!/usr/bin/env bash
# Checks the Debian package the way a site computer meets it:
#   - its contents (dpkg-deb -c): programs, shipped data, desktop entry, icons, metadata, file
#     types, manual pages, user guide; its declared dependencies (dpkg-shlibdeps);
#   - lintian reports no error; desktop-file-validate, appstreamcli validate and the shared MIME
#     database accept the desktop files;
#   - a file manager's view (shared-mime-info and the desktop entry's MIME types, read through
#     GLib's gio): a job file and a Helmscope data file open in Helmscope, other CSV files do not;
#   - the manual pages show every line of the programs' --help texts;
#   - the programs unpacked into a temporary folder (dpkg-deb -x) find their shipped data:
#     helmscope-cli report writes a report from the installed template.
#   scripts/check-package.sh [PACKAGE.deb]    (default: the one in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
deb="${1:-$(ls build/helmscope_*.deb)}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

echo "== contents of $deb"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
app=com.stravik.Helmscope
expected=(
  /usr/bin/helmscope /usr/bin/helmscope-cli /usr/bin/helmscope-logger-sim /usr/bin/helmscope-cloud-sim
  /usr/bin/helmscope-meter-sim /usr/bin/helmscope-rtd-sim /usr/bin/helmscope-wits-gen
  /usr/share/helmscope/Helmscope.config /usr/share/helmscope/Wellbore.txt
  /usr/share/helmscope/Comments.txt /usr/share/helmscope/DefaultWITS0.csv
  /usr/share/helmscope/fatigue/fatigue.rdb /usr/share/helmscope/fatigue/cttypes.dat
  /usr/share/helmscope/fatigue/coiltub.dat
  /usr/share/helmscope/templates/CementingCustomerReportTemplate.docx
  /usr/share/helmscope/templates/SlicklineCustomerReportTemplate.docx
  /usr/share/helmscope/templates/PumpingCustomerReportTemplate.docx
  /usr/share/helmscope/templates/CoiledTubingCustomerReportTemplate.docx
  /usr/share/helmscope/templates/AcidizingCustomerReportTemplate.docx
  /usr/share/helmscope/guide/USER-GUIDE.md /usr/share/helmscope/guide/user-guide/main-window.png
  /usr/share/applications/$app.desktop /usr/share/metainfo/$app.metainfo.xml
  /usr/share/mime/packages/helmscope.xml /usr/share/icons/hicolor/scalable/apps/$app.svg
  /usr/share/man/man1/helmscope.1.gz /usr/share/man/man1/helmscope-cli.1.gz
  /usr/share/doc/helmscope/copyright /usr/share/doc/helmscope/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for p in "${expected[@]}"; do
  grep -qxF "$p" "$tmp/contents" || fail "the package lacks $p"
done
# Nothing of the build or test tree comes along.
if grep -E '/(tests?|bench|CMakeFiles)/|\.a$' "$tmp/contents"; then fail "the package holds build files"; fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libc6 libstdc++6; do
  echo "$depends" | grep -q "$lib" || fail "Depends does not name $lib"
done

echo "== lintian"
# Errors fail; warnings and notes are shown for the reader.
lintian --fail-on error --tag-display-limit 0 "$deb"

echo "== unpacked into $tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
root="$tmp/root"
desktop-file-validate "$root/usr/share/applications/$app.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app.metainfo.xml"

echo "== file types, as a file manager sees them"
# A private data folder holding only the package's files, with the databases the package's
# triggers build on a real system.
share="$tmp/xdg/share"
mkdir -p "$share/mime/packages" "$share/applications"
cp "$root/usr/share/mime/packages/helmscope.xml" "$share/mime/packages/"
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/"
XDG_DATA_DIRS="$share" update-mime-database "$share/mime"
cp "$root/usr/share/applications/$app.desktop" "$share/applications/"
update-desktop-database "$share/applications"
# A job file as the program writes it, the head of a data file, and a CSV file of someone else.
echo '{"jobInformation": {"client": "Package check", "well": "PK-1"}}' |
  "$root/usr/bin/helmscope-cli" jobfile write "$tmp/03142026.tdg"
printf '#,Stravik Job Data\r\n#\r\n#,Helmscope version,1.0.0\r\n' >"$tmp/03142026.csv"
printf 'Date,Time,Pressure\r\n03/14/26,10:00:00,1000\r\n' >"$tmp/other.csv"
filetype() { XDG_DATA_HOME="$share" XDG_DATA_DIRS="$share" gio info -a standard::content-type "$1" |
  sed -n 's/^ *standard::content-type: //p'; }
# The applications registered for a type: with no choice of the user's, a file manager's
# double-click opens the first of them (the entry counts once its TryExec program is on the PATH).
registered() { PATH="$root/usr/bin:$PATH" XDG_DATA_HOME="$share" XDG_DATA_DIRS="$share" gio mime "$1" |
  sed -n '/^Registered applications:/,/^[^[:space:]]/p' | sed -n 's/^[[:space:]]\+//p'; }
for f in 03142026.tdg:application/x-helmscope-job 03142026.csv:text/x-helmscope-data other.csv:text/csv; do
  got=$(filetype "$tmp/${f%%:*}")
  [ "$got" = "${f#*:}" ] || fail "${f%%:*} is seen as '$got', not ${f#*:}"
done
for type in application/x-helmscope-job text/x-helmscope-data; do
  [ "$(registered "$type" | head -n 1)" = "$app.desktop" ] ||
    fail "$type does not open in Helmscope: $(registered "$type")"
done

echo "== manual pages against --help"
for program in helmscope helmscope-cli helmscope-logger-sim helmscope-cloud-sim helmscope-meter-sim \
  helmscope-rtd-sim helmscope-wits-gen; do
  page="$root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no manual page for $program"
  # man's own warnings (bad requests, lines too long) fail the check as lintian's do.
  warnings=$(MANWIDTH=200 man --warnings -l "$page" 2>&1 >"$tmp/$program.txt") || true
  [ -z "$warnings" ] || fail "man warns on $program.1: $warnings"
  python3 resources/man/make-manpage.py --program "$root/usr/bin/$program" \
    --pages resources/man --compare "$tmp/$program.txt"
done

echo "== the unpacked programs find their shipped data"
# Another template under the cementing template's name in the unpacked tree: the report can only
# carry it when the program took the installed templates rather than its own copies.
templates="$root/usr/share/helmscope/templates"
cp "$templates/PumpingCustomerReportTemplate.docx" "$templates/CementingCustomerReportTemplate.docx"
home="$tmp/home"
mkdir -p "$home"
export HELMSCOPE_HOME="$home" TZ=UTC
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/helmscope-cli" config folders >"$tmp/folders.json"
cmp -s "$home/Comments.txt" "$root/usr/share/helmscope/Comments.txt" || fail "Comments.txt not copied from the package"
grep -q '127.0.0.1' "$home/Helmscope.config" || sed -i 's/ip="[^"]*"/ip="127.0.0.1"/' "$home/Helmscope.config"
cp "$tmp/03142026.tdg" "$tmp/job.tdg"
{
  printf '#,Stravik Job Data\r\n#\r\n#,Helmscope version,1.0.0\r\n#,Firmware Version,9.6a\r\n#,FPGA Version,3.2\r\n'
  printf '#,SerialNumber,SN-2041\r\n#,JobType,Cementing\r\n#,DialVariable,Pressure,0.00,5000.00\r\n'
  printf '#,VariableList,0,1\r\n#,PalisorData,0,0\r\n#,UnitList,psi,bpm\r\nDate,Time,Pressure,Rate\r\n'
  for i in $(seq 0 119); do
    printf '03/14/26,10:%02d:%02d,%d.00,%d.50\r\n' $((i / 60)) $((i % 60)) $((1000 + i * 10)) $((i % 7))
  done
} >"$tmp/job.csv"
"$root/usr/bin/helmscope-cli" report "$tmp/job.tdg" --type cementing \
  --out "$tmp/report.docx" >"$tmp/report.jsonl"
[ -s "$tmp/report.docx" ] || fail "no report written"
cmp -s "$home/Reports/CementingCustomerReportTemplate.docx" "$templates/CementingCustomerReportTemplate.docx" ||
  fail "the report folder's template is not the installed one"
python3 - "$tmp/report.docx" <<'EOF' || fail "the report does not carry the installed template or the job"
import sys, zipfile
body = zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode("utf-8")
sys.exit(0 if "Package check" in body and "PK-1" in body else 1)
EOF
echo "check-package: $deb is sound"
