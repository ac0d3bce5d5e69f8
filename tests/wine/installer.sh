# The Windows Installer package under Wine (sourced by tests/wine/run, after
# its zip checks, in its Wine session; uses its pass, fail, driver, win_path,
# $tmp, $version, $unzipped, $background_pids, the titles of the dialog and
# the closing box and the Linux program's tour in $tmp/linux-tour):
#   - kap-VERSION-x64.msi and its .sha256 stand beside the zip that the
#     package step made; msiinfo reads it: its tables, ProductVersion the
#     project's version, the publisher, the fixed upgrade code, a per-machine
#     64-bit package, and the zip's very files inside; a WiX source with an
#     attribute wixl does not know makes no package;
#   - msiexec /i /qn installs kap.exe, the READMEs and the licence into
#     Program Files\KAP, the Start-menu entries "KAP" and "KAP README" and
#     "KAP" in Send to (the shortcuts read back as Explorer reads them), the
#     "Open with" keys (reg query) with .txt's default program left as it was,
#     and one Apps & features entry with its version, publisher, help link,
#     read-me, size and icon; the Start menu's "KAP" asks for a document;
#   - the installed kap.exe converts the tour to the Linux program's bytes,
#     and so does the Send-to shortcut's target started as Explorer starts
#     it, in the shortcut's folder with the document as its argument;
#   - a package of the next version upgrades in place (one entry, the new
#     version), the older package is then refused with its message and
#     changes nothing, and msiexec /x removes every file, shortcut and key
#     it made, and nothing the user wrote.

msi_name=kap-$version-x64.msi
msi=$tmp/cpack/$msi_name
if [ ! -f "$msi" ]; then
  fail "the package step made no $msi_name beside the zip ($(ls "$tmp/cpack" | tr '\n' ' '))"
  return
fi
if [ -f "$msi.sha256" ] && [ "$(cat "$msi.sha256")" = "$(cd "$tmp/cpack" && sha256sum "$msi_name")" ]; then
  pass "$msi_name.sha256 beside it holds the package's SHA-256, as sha256sum writes it"
else
  fail "$msi_name.sha256 is missing or does not hold the package's SHA-256"
fi

# ---- What msiinfo reads -------------------------------------------------------------

upgrade_code='{9D8AD82B-3BF1-4D6B-94F4-406BD7BE9D4B}'
# msi_property PACKAGE NAME: a value of the package's Property table.
msi_property() { { msiinfo export "$1" Property 2>/dev/null || true; } | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
tables=$(msiinfo tables "$msi" 2>&1 | sort | tr '\n' ' ' || true)
lacking=
for table in Component CustomAction Directory Feature FeatureComponents File Icon InstallExecuteSequence \
  LaunchCondition Media Property Registry Shortcut Upgrade _SummaryInformation; do
  grep -q -w -- "$table" <<<"$tables" || lacking+=" $table"
done
[ -z "$lacking" ] && pass "msiinfo reads the package's tables ($(wc -w <<<"$tables") of them)" ||
  fail "the package lacks the tables$lacking (msiinfo: $tables)"
summary=$(msiinfo suminfo "$msi" 2>&1 || true)
kilobytes=0
for file in kap.exe README.txt README-full.txt LICENSE.txt; do
  kilobytes=$((kilobytes + $(stat -c %s "$unzipped/$file")))
done
kilobytes=$(((kilobytes + 1023) / 1024))
properties="$(msi_property "$msi" ProductVersion)|$(msi_property "$msi" ProductName)|$(msi_property "$msi" Manufacturer)"
properties+="|$(msi_property "$msi" UpgradeCode)|$(msi_property "$msi" ALLUSERS)|$(msi_property "$msi" ARPSIZE)"
properties+="|$(sed -n 's/^Template: //p' <<<"$summary")"
if [ "$properties" = "$version|KAP|the KAP developers|$upgrade_code|1|$kilobytes|x64;1033" ]; then
  pass "msiinfo: ProductVersion $version (the project's), KAP by the KAP developers, the fixed upgrade code, per machine, $kilobytes KiB, x64"
else
  fail "msiinfo: version|name|publisher|upgrade code|ALLUSERS|ARPSIZE|template are [$properties]"
fi
# A component without the 64-bit mark would have its keys written where
# 32-bit programs look.
not_64bit=$(msiinfo export "$msi" Component | tr -d '\r' | tail -n +4 | awk -F'\t' 'int($4 / 256) % 2 == 0 { print $1 }' || echo "(msiinfo failed)")
[ -z "$not_64bit" ] && pass "every component is marked 64-bit" || fail "components not marked 64-bit: $not_64bit"
rm -rf "$tmp/msi-files"
msiextract -C "$tmp/msi-files" "$msi" >/dev/null 2>&1 || true
if [ "$(cd "$tmp/msi-files" 2>/dev/null && find . -type f | sort | tr '\n' ' ')" = \
  "./KAP/LICENSE.txt ./KAP/README-full.txt ./KAP/README.txt ./KAP/kap.exe " ] &&
  (for file in kap.exe README.txt README-full.txt LICENSE.txt; do cmp -s "$unzipped/$file" "$tmp/msi-files/KAP/$file" || exit 1; done); then
  pass "the package holds the zip's kap.exe, README.txt, README-full.txt and LICENSE.txt, byte for byte"
else
  fail "the package's files are not the zip's: $(cd "$tmp/msi-files" 2>/dev/null && find . -type f | tr '\n' ' ')"
fi

# wixl stops at an element it does not know but only warns of an attribute
# it does not know, and leaves it out: the package step takes any word of
# wixl's for a failure, and makes no package then.
mkdir -p "$tmp/wxs-check/cmake/windows" "$tmp/wxs-check/host/win32"
cp cmake/windows/msi.cmake "$tmp/wxs-check/cmake/windows/"
cp host/win32/kap.ico "$tmp/wxs-check/host/win32/"
sed 's|<MediaTemplate EmbedCab="yes"/>|<MediaTemplate EmbedCab="yes" Compresion="high"/>|' cmake/windows/kap.wxs.in \
  >"$tmp/wxs-check/cmake/windows/kap.wxs.in"
if ! cmp -s cmake/windows/kap.wxs.in "$tmp/wxs-check/cmake/windows/kap.wxs.in" &&
  ! cmake -DKAP_MSI_FILES="$unzipped" -DKAP_MSI_VERSION="$version" -DKAP_MSI_OUTPUT="$tmp/wxs-check" \
    -P "$tmp/wxs-check/cmake/windows/msi.cmake" >"$tmp/wxs-check.log" 2>&1 &&
  grep -q 'Compresion' "$tmp/wxs-check.log" && [ ! -e "$tmp/wxs-check/$msi_name" ]; then
  pass "a WiX source with an attribute wixl does not know makes no package, and wixl's warning is shown"
else
  fail "a WiX source with an unknown attribute: $(tail -n 3 "$tmp/wxs-check.log" | tr '\n' ' ')"
fi

# ---- Installing -----------------------------------------------------------------------

# msiexec ARGUMENT...: the exit code of Wine's msiexec; its log (/l*v) is
# the caller's to ask for.
msiexec() { timeout 120 wine msiexec "$@" >>"$wine_log" 2>&1; }
# The value the installer gave a folder property, from its log: where it
# put the Start menu and Send to (Wine puts the Start menu of a per-machine
# install in the user's profile, where Windows takes the one in ProgramData).
logged() { { tr -d '\r' <"$1" || true; } 2>/dev/null | sed -n "s/^Property(S): $2 = //p" | tail -n 1; }
# reg_query KEY [/s]: the keys and values below KEY, without blank lines and
# carriage returns; fails when KEY does not exist.
reg_query() {
  local out
  out=$(timeout 30 wine reg query "$@" 2>>"$wine_log") || return 1
  tr -d '\r' <<<"$out" | grep -v '^$'
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The Apps & features entries named KAP, as their keys.
kap_entries() {
  { reg_query "$uninstall_key" /s || true; } |
    awk '/^HKEY_/ { key = $0; next } NF == 3 && $1 == "DisplayName" && $3 == "KAP" { print key }'
}
# entry_value KEY NAME: a value of an entry (after its type).
entry_value() { { reg_query "$1" /v "$2" || true; } | awk -v name="$2" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print; exit }'; }
txt_before=$(reg_query 'HKLM\Software\Classes\.txt' /s || true)

if msiexec /i "$(win_path "$msi")" /qn /l*v "$(win_path "$tmp/msi-install.log")"; then
  pass "msiexec /i $msi_name /qn installs it"
else
  fail "msiexec /i $msi_name /qn failed: $(grep -a -i 'error\|fail' "$tmp/msi-install.log" | head -n 3)"
fi
installdir=$(logged "$tmp/msi-install.log" INSTALLDIR)
menu=$(logged "$tmp/msi-install.log" ProgramMenuFolder)
sendto=$(logged "$tmp/msi-install.log" SendToFolder)
documents=$(logged "$tmp/msi-install.log" PersonalFolder)
unix_path() { winepath -u "$1" 2>>"$wine_log" || true; }
installed=$(unix_path "$installdir")
if [ "$installdir" = 'C:\Program Files\KAP\' ] && [ -n "$menu" ] && [ -n "$sendto" ] && [ -n "$documents" ] &&
  [ "$(cd "$installed" && find . -type f | sort | tr '\n' ' ')" = "./LICENSE.txt ./README-full.txt ./README.txt ./kap.exe " ] &&
  (for file in kap.exe README.txt README-full.txt LICENSE.txt; do cmp -s "$unzipped/$file" "$installed/$file" || exit 1; done); then
  pass "C:\\Program Files\\KAP holds kap.exe, README.txt, README-full.txt and LICENSE.txt, the zip's bytes"
else
  fail "the installed folder [$installdir]: $(cd "$installed" 2>/dev/null && find . | tr '\n' ' ')"
fi

# shortcut_is WHAT LNK TARGET FOLDER: the shortcut as Explorer reads it.
shortcut_is() {
  local what=$1 lnk=$2 target=$3 folder=$4 read
  read=$(driver shortcut "$(win_path "$lnk")" | grep -v '^icon: ' | tr '\n' '|' || true)
  if [ "$read" = "target: $target|arguments: |folder: $folder|" ]; then
    pass "$what: $(basename "$lnk") starts $target in [$folder]"
  else
    fail "$what: $(basename "$lnk") reads [$read]"
  fi
}
menu_unix=$(unix_path "$menu")
sendto_unix=$(unix_path "$sendto")
documents_unix=$(unix_path "$documents")
shortcut_is "the Start menu" "$menu_unix/KAP.lnk" "${installdir}kap.exe" "$documents"
shortcut_is "the Start menu" "$menu_unix/KAP README.lnk" "${installdir}README.txt" ""
shortcut_is "Send to" "$sendto_unix/KAP.lnk" "${installdir}kap.exe" "$documents"
# The Start menu's "KAP", started as Explorer starts it (its target in its
# folder, no argument), asks for a document; cancelled, it converts nothing.
menu_read=$(driver shortcut "$(win_path "$menu_unix/KAP.lnk")" || true)
menu_target=$(sed -n 's/^target: //p' <<<"$menu_read")
menu_folder=$(sed -n 's/^folder: //p' <<<"$menu_read")
(cd "$(unix_path "$menu_folder")" &&
  (status=0; timeout 90 wine "$menu_target" 2>>"$wine_log" || status=$?; echo "exit $status" >"$tmp/menu.exit")) &
background_pids+=($!)
asked=no
driver wait 30000 "$dialog_title" >/dev/null && asked=yes
driver cancel "$dialog_title" >/dev/null || true
driver wait 30000 "$closing_title" >"$tmp/messages/menu.wine" || true
driver ok "$closing_title" >/dev/null || true
wait "${background_pids[-1]}" || true
if [ "$asked" = yes ] && [ "$(head -n 1 "$tmp/messages/menu.wine")" = "$closing_title: Sorry, no file processing done. processed!" ] &&
  [ "$(cat "$tmp/menu.exit" 2>/dev/null)" = "exit 0" ]; then
  pass "the Start menu's \"KAP\" asks for a document (\"$dialog_title\"); cancelled, it converts nothing"
else
  fail "the Start menu's \"KAP\": dialog seen: $asked, then [$(tr '\n' ' ' <"$tmp/messages/menu.wine")], $(cat "$tmp/menu.exit" 2>/dev/null)"
fi

icon=$(driver shortcut "$(win_path "$sendto_unix/KAP.lnk")" | sed -n 's/^icon: \(.*\),0$/\1/p' || true)
products=$(reg_query 'HKLM\Software\Classes\Installer\Products' /s || true)
product_icon=$(awk '$1 == "ProductIcon" { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }' <<<"$products")
if [ -n "$icon" ] && [ "$icon" = "$product_icon" ] && cmp -s "$(unix_path "$icon")" host/win32/kap.ico; then
  pass "the shortcuts and the product show host/win32/kap.ico ($icon)"
else
  fail "the icon of the shortcuts [$icon] and of the product [$product_icon] is not host/win32/kap.ico"
fi

expected_keys=$(cat <<EOF
HKEY_LOCAL_MACHINE\\Software\\Classes\\Applications\\kap.exe
    FriendlyAppName    REG_SZ    KAP
HKEY_LOCAL_MACHINE\\Software\\Classes\\Applications\\kap.exe\\shell
HKEY_LOCAL_MACHINE\\Software\\Classes\\Applications\\kap.exe\\shell\\open
HKEY_LOCAL_MACHINE\\Software\\Classes\\Applications\\kap.exe\\shell\\open\\command
    (Default)    REG_SZ    "${installdir}kap.exe" "%1"
HKEY_LOCAL_MACHINE\\Software\\Classes\\Applications\\kap.exe\\SupportedTypes
    .kap    REG_SZ    
    .txt    REG_SZ    
EOF
)
open_with=$(reg_query 'HKLM\Software\Classes\Applications\kap.exe' /s || true)
if [ "$open_with" = "$expected_keys" ]; then
  pass "\"Open with\": Applications\\kap.exe opens \"%1\" with the installed kap.exe, for .txt and .kap"
else
  fail "the keys of Applications\\kap.exe differ:"
  diff <(echo "$expected_keys") <(echo "$open_with") | sed 's/^/      /' || true
fi
[ "$(reg_query 'HKLM\Software\Classes\.txt' /s)" = "$txt_before" ] &&
  pass ".txt keeps its default program" || fail "installing changed the keys of .txt"

product_code=$(msi_property "$msi" ProductCode)
entries=$(kap_entries)
entry="$uninstall_key\\$product_code"
entry_values() {
  local name line=
  for name in DisplayVersion Publisher HelpLink ReadMe InstallLocation Size; do line+="$(entry_value "$1" $name)|"; done
  echo "$line"
}
expected_entry="$version|the KAP developers|${installdir}README.txt|${installdir}README.txt|$installdir|$kilobytes|"
if [ "$entries" = "${entry/HKLM/HKEY_LOCAL_MACHINE}" ] && [ "$(entry_values "$entry")" = "$expected_entry" ]; then
  pass "one Apps & features entry: KAP $version by the KAP developers, README.txt as help link and read-me, $kilobytes KiB"
else
  fail "the Apps & features entries [$entries]: $(entry_values "$entry")"
fi

# ---- Converting with what was installed -------------------------------------------------

reference=$tmp/linux-tour/build/tour.rtf
# tour_in DIR COMMAND-LINE NAME: the tour converted in DIR by the raw
# command line, compared with the Linux program's.
tour_in() {
  local dir=$1 line=$2 name=$3 report
  rm -rf "$dir/examples" "$dir/build"
  mkdir -p "$dir/build"
  cp -a examples "$dir/"
  (cd "$dir" && KAP_COMMAND_LINE="$line" driver run 30000 >"$tmp/messages/$name.wine") || true
  report=$(tr '\n' ' ' <"$tmp/messages/$name.wine")
  # The box names the file as the system resolved it, links followed.
  if [ "$report" = "$closing_title: build/tour.rtf processed!   icon: information   line: $(win_path "$(realpath "$dir")/build/tour.rtf") exit 0 " ] &&
    cmp -s "$dir/build/tour.rtf" "$reference"; then
    return 0
  fi
  echo "      $report" >&2
  return 1
}
tour_in "$tmp/installed-tour" "\"${installdir}kap.exe\" examples/tour/tour.txt" installed-tour &&
  pass "the installed kap.exe converts the tour, byte-identical to Linux" ||
  fail "the installed kap.exe did not convert the tour as Linux does"
# Explorer starts a Send-to shortcut's target in the shortcut's folder (the
# user's Documents) with the document's full path as its argument; the
# tour's paths count from there.
sent=$(driver shortcut "$(win_path "$sendto_unix/KAP.lnk")" || true)
sent_target=$(sed -n 's/^target: //p' <<<"$sent")
sent_folder=$(sed -n 's/^folder: //p' <<<"$sent")
tour_in "$(unix_path "$sent_folder")" "\"$sent_target\" \"${sent_folder}examples\\tour\\tour.txt\"" sent-tour &&
  pass "a document sent to \"KAP\" converts in Documents, byte-identical to Linux" ||
  fail "the tour sent through the Send-to shortcut did not convert as Linux does"

# ---- Upgrading, refusing the older one, removing ---------------------------------------------

IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
next_msi=$tmp/msi-next/kap-$next-x64.msi
mkdir -p "$tmp/msi-next"
cmake -DKAP_MSI_FILES="$unzipped" -DKAP_MSI_VERSION="$next" -DKAP_MSI_OUTPUT="$tmp/msi-next" \
  -P cmake/windows/msi.cmake >"$tmp/msi-next.log" 2>&1 || sed 's/^/      /' "$tmp/msi-next.log"
next_code=$(msi_property "$next_msi" ProductCode)
if [ "$(msi_property "$next_msi" ProductVersion)" = "$next" ] && [ -n "$next_code" ] && [ "$next_code" != "$product_code" ] &&
  [ "$(msi_property "$next_msi" UpgradeCode)" = "$upgrade_code" ]; then
  pass "a package of the next version, $next, has its own product code and the same upgrade code"
else
  fail "the package of $next: version $(msi_property "$next_msi" ProductVersion), product code [$next_code]"
fi
next_entry="$uninstall_key\\$next_code"
msiexec /i "$(win_path "$next_msi")" /qn /l*v "$(win_path "$tmp/msi-upgrade.log")" || fail "installing $next failed"
entries=$(kap_entries)
if [ "$entries" = "${next_entry/HKLM/HKEY_LOCAL_MACHINE}" ] && [ "$(entry_value "$next_entry" DisplayVersion)" = "$next" ] &&
  cmp -s "$installed/kap.exe" "$unzipped/kap.exe" && [ -f "$sendto_unix/KAP.lnk" ] && [ -f "$menu_unix/KAP.lnk" ]; then
  pass "$next upgrades $version in place: one Apps & features entry, version $next, the program and its shortcuts there"
else
  fail "after installing $next: entries [$(tr '\n' ' ' <<<"$entries")]"
fi

# With the basic interface (/qb) the refusal is a box of its own; a quiet
# install only ends with 1603 (ERROR_INSTALL_FAILURE), of which Wine's
# exit code keeps the low 8 bits, 67.
(status=0; msiexec /i "$(win_path "$msi")" /qb || status=$?; echo "exit $status" >"$tmp/msi-downgrade.exit") &
background_pids+=($!)
refusal="A newer version of KAP is already installed. Remove it first (Settings, Apps) to install this one."
driver wait 60000 "Install Failed" >"$tmp/messages/downgrade.wine" || true
driver ok "Install Failed" >/dev/null || true
wait "${background_pids[-1]}" || true
downgrade_exit=$(cat "$tmp/msi-downgrade.exit" 2>/dev/null || true)
if [ "$(head -n 1 "$tmp/messages/downgrade.wine")" = "Install Failed: $refusal" ] &&
  { [ "$downgrade_exit" = "exit 1603" ] || [ "$downgrade_exit" = "exit 67" ]; } &&
  [ "$(kap_entries)" = "${next_entry/HKLM/HKEY_LOCAL_MACHINE}" ] && [ "$(entry_value "$next_entry" DisplayVersion)" = "$next" ] &&
  [ -f "$installed/kap.exe" ]; then
  pass "$version over $next is refused (\"$refusal\", $downgrade_exit) and $next stays"
else
  fail "$version over $next: [$(tr '\n' ' ' <"$tmp/messages/downgrade.wine")], $downgrade_exit, entries [$(kap_entries | tr '\n' ' ')]"
fi

msiexec /x "$(win_path "$next_msi")" /qn /l*v "$(win_path "$tmp/msi-remove.log")" || fail "msiexec /x failed"
left=
[ ! -e "$installed" ] || left+=" [$installdir: $(ls -A "$installed" | tr '\n' ' ')]"
for lnk in "$menu_unix/KAP.lnk" "$menu_unix/KAP README.lnk" "$sendto_unix/KAP.lnk"; do
  [ ! -e "$lnk" ] || left+=" [$(win_path "$lnk")]"
done
for key in 'HKLM\Software\Classes\Applications\kap.exe' "$entry" "$next_entry"; do
  ! reg_query "$key" >/dev/null || left+=" [$key]"
done
[ -z "$(kap_entries)" ] || left+=" [an Apps & features entry]"
[ -z "$(reg_query 'HKLM\Software\Classes\Installer\Products' /s | grep -w ProductIcon)" ] || left+=" [a product icon]"
[ ! -e "$(unix_path "$icon")" ] || left+=" [$icon]"
if [ -z "$left" ]; then
  pass "msiexec /x removes the folder, the three shortcuts, the keys, the entry and the icon"
else
  fail "msiexec /x left:$left"
fi
if cmp -s "$documents_unix/build/tour.rtf" "$reference" && [ "$(reg_query 'HKLM\Software\Classes\.txt' /s)" = "$txt_before" ]; then
  pass "removal leaves what the user wrote (Documents\\build\\tour.rtf) and the keys of .txt"
else
  fail "removal took the user's Documents\\build\\tour.rtf or changed .txt"
fi
