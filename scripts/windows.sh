#!/usr/bin/env bash
# The Windows build, and its tests under wine:
#   1. the viewer's libraries for Windows (scripts/windows-deps.sh; its
#      prefix is reused while nothing it is made from changed),
#   2. one Xvfb of 1280 x 1024 (wine would shrink a 1280 x 800 window on a
#      smaller screen) and one fresh wine prefix made on that display, with
#      Debian's CJK and DejaVu fonts in its Fonts folder,
#   3. tessaro.exe, the demo model and the unit tests cross-built with
#      mingw-w64 into build/windows (scripts/windows-configure.sh; the demo
#      generator runs under wine),
#   4. every unit-test program under wine, and tessaro.exe --info,
#   5. self-test runs of the viewer under wine, drawing with Mesa's software
#      OpenGL, each checked by its printed lines and its screenshot,
#   6. the demo's 3D picture compared with the Linux build's of the same
#      automation, and a file dropped on the window through wine,
#   7. the portable zip (scripts/package-windows.sh), unpacked and started.
# Every process started here is ended by its id. Each part prints its time.
# Exits non-zero when the build or any check fails.
#
#   scripts/windows.sh                        build and run everything
#   scripts/windows.sh --gtest_filter=Env*    extra arguments go to every unit test
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/windows
deps=build/win-deps
JOBS=${JOBS:-$(nproc)}
start=$(date +%s)
part_start=$start
elapsed() { echo "$(($(date +%s) - start)) s"; }
# Ends a part: its own time and the time since the step began.
part() {
  local now
  now=$(date +%s)
  echo "windows: $* in $((now - part_start)) s (total $((now - start)) s)"
  part_start=$now
}

wine_bin=""
for w in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$w" >/dev/null 2>&1; then
    wine_bin=$(command -v "$w")
    break
  fi
done
if [ -z "$wine_bin" ]; then
  echo "windows: wine not found (scripts/setup.sh installs it)"
  exit 1
fi
server="$(dirname "$wine_bin")/wineserver"
[ -x "$server" ] || server=$(command -v wineserver64 || command -v wineserver)

# ---- 1. libraries and configuration -------------------------------------------
JOBS=$JOBS scripts/windows-configure.sh "$build" "$deps"
part "libraries and configuration"

# ---- 2. display and wine prefix -----------------------------------------------
pids=()
# The processes of our own wine prefix (wine's services outlive the server):
# wine programs whose WINEPREFIX is this step's.
prefix_pids() {
  local d
  [ -n "${WINEPREFIX:-}" ] || return 0
  for d in /proc/[0-9]*; do
    case $(readlink "$d/exe" 2>/dev/null) in "$(dirname "$wine_bin")"/*) ;; *) continue ;; esac
    if { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then echo "${d#/proc/}"; fi
  done
}
cleanup() {
  local p left
  for p in $(prefix_pids) "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  sleep 0.5
  left=$(prefix_pids)
  for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

mkdir -p "$build"
fdfile="$build/xvfb.display"
rm -f "$fdfile"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >"$build/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  sleep 0.1
done
if [ ! -s "$fdfile" ]; then
  cat "$build/xvfb.log"
  echo "windows: Xvfb did not start"
  exit 1
fi
export DISPLAY=":$(head -1 "$fdfile")"
unset WAYLAND_DISPLAY

# A fresh prefix each run, made with the display set (a prefix made without
# one leaves every later window failing); no Mono or Gecko installers asked
# for. Names given on wine's command line and file names on disk are UTF-8.
export WINEPREFIX="$root/$build/wineprefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One server for the whole step, in the foreground so it is ended by its id;
# the prefix's own processes go with it.
"$server" -f -p >"$build/wineserver.log" 2>&1 &
pids+=($!)
timeout 300 "$wine_bin" wineboot --init >"$build/wineboot.log" 2>&1 || {
  cat "$build/wineboot.log"
  echo "windows: the wine prefix could not be made"
  exit 1
}
fonts_dir="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts_dir"
for f in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
  [ -f "$f" ] || { echo "windows: $f missing (scripts/setup.sh installs it)"; exit 1; }
  cp "$f" "$fonts_dir/"
done
part "display $DISPLAY and wine prefix"

# ---- 3. build -----------------------------------------------------------------
cmake --build "$build" -j"$JOBS"
exe="$build/tessaro.exe"
[ -f "$exe" ] || { echo "windows: $exe was not built"; exit 1; }
part "build"

# The folder dialog (COM file dialog and folder-tree fallback) is never opened
# by the tests; this shows its code is compiled and linked into them.
services="$build/tests/services_tests.exe"
if [ -f "$services" ]; then
  imports=$(x86_64-w64-mingw32-objdump -p "$services")
  for sym in CoCreateInstance SHCreateItemFromParsingName SHBrowseForFolderW SHGetPathFromIDListW CoTaskMemFree; do
    if ! grep -qw "$sym" <<<"$imports"; then
      echo "windows: services_tests.exe does not import $sym: the folder dialog is not linked"
      exit 1
    fi
  done
  echo "windows: folder dialog linked (CoCreateInstance, SHBrowseForFolderW, ...)"
fi
# A windowed program: no console window of its own.
if ! grep -q 'Subsystem.*(Windows GUI)' <<<"$(x86_64-w64-mingw32-objdump -p "$exe")"; then
  echo "windows: tessaro.exe is not a GUI-subsystem program"
  exit 1
fi

# ---- 4. unit tests ------------------------------------------------------------
failed=0
mapfile -t tests < <(find "$build/tests" -maxdepth 1 -type f -name '*_tests.exe' | sort)
if [ ${#tests[@]} -eq 0 ]; then
  echo "windows: no test executables"
  exit 1
fi
for t in "${tests[@]}"; do
  name=$(basename "$t" .exe)
  log="$build/$name.log"
  t0=$(date +%s)
  # A hung test must not hang the whole test command.
  if (cd "$(dirname "$t")" && timeout 600 "$wine_bin" "./$name.exe" --gtest_brief=1 "$@") >"$log" 2>&1; then
    echo "windows: $name passed ($(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$log" | tail -1), $(($(date +%s) - t0)) s)"
  else
    cat "$log"
    echo "windows: $name FAILED"
    failed=1
  fi
done
# The file association written by the program's own code, read back with
# wine's reg as any other program sees it; then removed twice.
probe="$build/tests/assoc_probe.exe"
if [ -f "$probe" ]; then
  reg_q() { "$wine_bin" reg query "HKCU\\Software\\Classes\\$1" "${@:2}" 2>/dev/null | tr -d '\r'; }
  assoc_fail() { echo "windows: association: $1"; failed=1; }
  out=$("$wine_bin" "$probe" link | tr -d '\r')
  [[ "$out" == "ok=1 key=assoc.linked linked=1"$'\n'command=* ]] || assoc_fail "link printed: $out"
  command=${out#*command=}
  reg_q 'Tessaro.Model\shell\open\command' /ve | grep -qxF "    (Default)    REG_SZ    $command" ||
    assoc_fail "the open command is not $command"
  for ext in .ski .smd; do
    reg_q "$ext" /ve | grep -qx '    (Default)    REG_SZ    Tessaro.Model' || assoc_fail "$ext is not Tessaro.Model"
    reg_q "$ext\\OpenWithProgids" | grep -qx '    Tessaro.Model    REG_NONE *' || assoc_fail "$ext has no OpenWithProgids entry"
  done
  for round in 1 2; do
    out=$("$wine_bin" "$probe" unlink | tr -d '\r')
    [[ "$out" == "ok=1 key=assoc.unlinked linked=0"$'\n'* ]] || assoc_fail "unlink $round printed: $out"
    ! reg_q Tessaro.Model >/dev/null || assoc_fail "the ProgID is still there after unlink $round"
    ! reg_q .ski /ve | grep -q Tessaro || assoc_fail ".ski still names Tessaro.Model after unlink $round"
  done
  [ $failed -ne 0 ] || echo "windows: association linked, read back with reg and removed twice"
fi
part "unit tests"

# ---- 5. the viewer under wine -------------------------------------------------
runs="$root/$build/viewer-runs"
rm -rf "$runs"
mkdir -p "$runs"
winpath() { echo "Z:${1//\//\\}"; }

# The demo copied under a Chinese and Cyrillic name, entry file included.
odd_dir="$runs/模型 модель"
mkdir -p "$odd_dir"
cp -r "$build/demo/." "$odd_dir/"
mv "$odd_dir/demo.ecm" "$odd_dir/演示.ecm"

# check_shot PNG: prints its size, text chunk keys and number of colours;
# fails unless it is 1280 x 800, carries the text chunks and shows a picture.
check_shot() {
  local colours
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("not a PNG")
pos, size, keys = 8, None, []
while pos + 8 <= len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        size = struct.unpack(">II", body[:8])
    elif kind in (b"tEXt", b"iTXt"):
        keys.append(body.split(b"\0", 1)[0].decode("latin-1"))
    pos += 12 + n
print(f"{size[0]}x{size[1]}, text chunks {' '.join(keys)}", end="")
if size != (1280, 800):
    sys.exit(": expected 1280x800")
want = ["Software", "Author", "Source", "Copyright", "Comment"]
if any(k not in keys for k in want):
    sys.exit(": text chunks missing, expected " + " ".join(want))
EOF
  colours=$(identify -format '%k' "$1")
  echo ", $colours colours"
  # A window that drew nothing has one or two.
  [ "$colours" -ge 50 ] || { echo "nothing drawn"; return 1; }
}

# viewer NAME [ARG...]: one self-test run of tessaro.exe in viewer_dir,
# with the variables of the array run_env; its lines go to NAME.log, its
# screenshot to NAME.png. Then each line of the array expect must appear
# (grep -E patterns).
viewer() {
  local name=$1
  shift
  local log="$runs/$name.log" shot="$runs/$name.png" t0 rc=0 e ok=1 info
  t0=$(date +%s)
  (cd "$viewer_dir" && env TESSARO_SELFTEST_FRAMES=6 TESSARO_SELFTEST_SHOT="$(winpath "$shot")" "${run_env[@]}" \
    timeout 120 "$wine_bin" ./tessaro.exe "$@") >"$log" 2>&1 || rc=$?
  sed -i 's/\r$//' "$log"
  if [ $rc -ne 0 ]; then
    echo "windows: viewer $name exited with $rc"
    ok=0
  fi
  for e in "TESSARO_SELFTEST: отрисовано 6 кадров без ошибок\\." "${expect[@]}"; do
    if ! grep -Eq -- "$e" "$log"; then
      echo "windows: viewer $name did not print: $e"
      ok=0
    fi
  done
  if grep -q "^TESSARO: не загружено" "$log"; then
    echo "windows: viewer $name did not load its model"
    ok=0
  fi
  if [ -f "$shot" ]; then
    if ! info=$(check_shot "$shot" 2>&1); then
      echo "windows: viewer $name screenshot: $info"
      ok=0
    fi
  else
    echo "windows: viewer $name wrote no screenshot"
    ok=0
  fi
  if [ $ok -eq 1 ]; then
    echo "windows: viewer $name passed ($(($(date +%s) - t0)) s; $info)"
  else
    cat "$log"
    echo "windows: viewer $name FAILED"
    failed=1
  fi
  run_env=()
  expect=()
}

# cli NAME ARG...: tessaro.exe with these arguments, its output
# redirected to a file (a windowed program must keep such a handle); each
# line of the array expect must appear.
cli() {
  local name=$1 t0 e ok=1
  shift
  local log="$runs/$name.log"
  t0=$(date +%s)
  (cd "$build" && timeout 120 "$wine_bin" ./tessaro.exe "$@") >"$log" 2>&1 || ok=0
  sed -i 's/\r$//' "$log"
  for e in "${expect[@]}"; do grep -Eq -- "$e" "$log" || ok=0; done
  if [ $ok -eq 1 ]; then
    echo "windows: tessaro.exe $name printed $(wc -l <"$log") lines into a file ($(($(date +%s) - t0)) s)"
  else
    cat "$log"
    echo "windows: tessaro.exe $name FAILED"
    failed=1
  fi
  expect=()
}
# A relative model path opens as the absolute one.
expect=('^  skeleton: 7 bones, 3 hooks' '^  ski_path: Z:\\.*\\build\\windows\\demo\\demo\.ski$')
cli info --info 'demo\demo.ecm'
expect=("^Z:.*\\\\模型 модель\\\\演示\.ecm$" '^  skeleton: 7 bones, 3 hooks')
cli info-non-ascii --info "$(winpath "$odd_dir/演示.ecm")"

viewer_dir=$build
run_env=()
expect=("TESSARO: шрифт: NotoSansCJK-Regular\\.ttc \\(лицо 2," "лог модели — записей 0 " "модель=— ")
viewer no-model

expect=("модель=demo " "лог модели — записей 1 \\(ошиб\\. 0, пред\\. 0\\)")
viewer demo 'demo\demo.ecm'

run_env=(TESSARO_SELFTEST_KEYS=RIGHT,SPACE,PERIOD,F,NOPE)
expect=("клавиша SPACE -> модель=demo кадр=0\\.0 играет=False тост='Пауза'"
  "клавиша PERIOD -> модель=demo кадр=1\\.0 играет=False"
  "клавиша F -> .*тост='Камера наведена'" "нет такой клавиши: NOPE")
viewer demo-keys 'demo\demo.ecm'

expect=("модель=demo " "лог модели — записей 1 \\(ошиб\\. 0, пред\\. 0\\)")
viewer windows-path "$(winpath "$root/$build/demo/demo.ecm")"

expect=("модель=demo " "лог модели — записей 1 \\(ошиб\\. 0, пред\\. 0\\)")
viewer non-ascii-name "$(winpath "$odd_dir/演示.ecm")"
# The windows of the interface asked for at start (the About, help and
# settings windows draw once they exist; the state is printed either way).
run_env=(TESSARO_SELFTEST_HELP=1 TESSARO_SELFTEST_ABOUT=1 TESSARO_SELFTEST_SETTINGS=1)
expect=("окна: справка=True about=True происхождение=False настройки=True")
viewer windows 'demo\demo.ecm'
part "viewer under wine"

# ---- 6. the demo's 3D picture against the Linux build's ---------------------------
# The same automation on both (frame pinned, effects hidden: their particles
# follow the clock), on the same model files (the Linux build's demo: the
# two C libraries' sin and cos differ in the last bit of a few clip keys).
# The 3D area right of the main panel must match; the interface's pixels
# differ with the fonts and are only reported.
linux_exe=$root/build/release/tessaro
if [ -x "$linux_exe" ]; then
  same=(TESSARO_SELFTEST_ANIMFRAME=10 TESSARO_SELFTEST_EFFECTS=0)
  linux_demo=$root/build/release/demo/demo.ecm
  home="$runs/linux-home"
  mkdir -p "$home"
  (cd "$runs" && env HOME="$home" APPDATA="$home" XDG_CONFIG_HOME="$home" TESSARO_SELFTEST_FRAMES=6 "${same[@]}" \
    TESSARO_SELFTEST_SHOT="$runs/linux-demo.png" timeout 120 "$linux_exe" "$linux_demo") >"$runs/linux-demo.log" 2>&1 ||
    { cat "$runs/linux-demo.log"; echo "windows: the Linux viewer failed"; failed=1; }
  run_env=("${same[@]}")
  expect=("модель=demo ")
  viewer windows-demo "$(winpath "$linux_demo")"
  if [ -f "$runs/linux-demo.png" ] && [ -f "$runs/windows-demo.png" ]; then
    # pixels_differing AREA: how many pixels of AREA (WxH+X+Y, or the whole
    # picture when empty) differ, and the box that holds them ("N pixels ...").
    pixels_differing() {
      local a="$runs/linux-demo.png" b="$runs/windows-demo.png" n box
      [ -z "$1" ] || { a="$a[$1]"; b="$b[$1]"; }
      n=$(compare -metric AE "$a" "$b" null: 2>&1 || true)
      n=$(printf '%.0f' "$n")
      box=""
      [ "$n" -eq 0 ] || box=" within $(convert "$a" "$b" -compose difference -composite -threshold 0 -trim -format '%wx%h at (%X, %Y)' info: | tr -d '+')"
      echo "$n pixels differ$box"
    }
    area=880x800+400+0
    d3=$(pixels_differing "$area")
    dall=$(pixels_differing "")
    echo "windows: demo picture against Linux: 3D area ($area): $d3; whole window: $dall"
    # More than 0.5 % of the area is a different picture, not a driver's rounding.
    if [ "${d3%% *}" -gt 3520 ]; then
      echo "windows: the 3D picture under wine is not the Linux one"
      failed=1
    fi
  fi
else
  echo "windows: picture comparison skipped: no Linux build ($linux_exe; scripts/build.sh makes it)"
fi

# A file dropped on the window through the X drag-and-drop protocol, which
# wine turns into the Windows drop the program handles; then the window is
# closed as a title bar's close button would.
helper=$root/build/release/tests/x11_helper
if [ -x "$helper" ]; then
  t0=$(date +%s)
  log="$runs/drop.log"
  (cd "$build" && exec env TESSARO_SELFTEST_KEYS=READY timeout 120 "$wine_bin" ./tessaro.exe) >"$log" 2>&1 &
  drop_pid=$!
  pids+=("$drop_pid")
  ok=0
  for _ in $(seq 300); do
    grep -q 'нет такой клавиши: READY' "$log" 2>/dev/null && break
    sleep 0.1
  done
  win=$(xdotool search --onlyvisible --name 'Quillmark View' 2>/dev/null | head -1 || true)
  if [ -n "$win" ] && "$helper" drop "$win" 640 400 "$root/$build/demo/demo.ecm"; then
    for _ in $(seq 100); do
      title=$(xdotool getwindowname "$win" 2>/dev/null || true)
      [[ "$title" == "demo.ecm — "* ]] && { ok=1; break; }
      sleep 0.1
    done
  fi
  [ -z "$win" ] || "$helper" close "$win" || true
  for _ in $(seq 100); do kill -0 "$drop_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$drop_pid" 2>/dev/null && ok=0  # it should have closed by itself
  wait "$drop_pid" 2>/dev/null || true
  sed -i 's/\r$//' "$log"
  if [ $ok -eq 1 ] && grep -q '^TESSARO: drop -> Z:.*\\demo\.ecm$' "$log"; then
    echo "windows: drop through wine opened demo.ecm, title '$title', window closed ($(($(date +%s) - t0)) s)"
  else
    cat "$log"
    echo "windows: drop through wine FAILED (window '$win', title '${title:-}')"
    failed=1
  fi
else
  echo "windows: drop skipped: no $helper (the Linux build's windowed tests make it)"
fi
part "picture against Linux, drop"

# ---- 7. the portable package, unpacked and started as a user would --------------
zip=$(SKIP_BUILD=1 scripts/package-windows.sh | tail -1)
mkdir -p "$runs/unpacked"
(cd "$runs/unpacked" && cmake -E tar xf "$zip")
viewer_dir=$(echo "$runs"/unpacked/tessaro-*-win64)
[ -f "$viewer_dir/tessaro.exe" ] || { echo "windows: the package holds no tessaro.exe"; exit 1; }
expect=("модель=demo " "лог модели — записей 1 \\(ошиб\\. 0, пред\\. 0\\)")
viewer package "$(winpath "$root/$build/demo/demo.ecm")"
part "package $(basename "$zip")"

echo "windows: done in $(elapsed)"
exit $failed
