#!/usr/bin/env bash
# The user guide in a fresh install: each document under the name the
# programs open (matched without case, as the suite resolves install
# paths), readable as a PDF, holding its chapter title, the program's name
# and every picture of its chapter; and each program that opens it carries
# that very name.
#   guide_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
install=${VOR_TEST_SCRATCH:?run through vor-test-env}/install
VOR_BUILD_DIR=$build "$src/vor" setup "$install" >/dev/null

fail=0
say() { echo "FAIL: $*" >&2; fail=1; }

# The install file a program's Windows-style relative path names: each
# component matched without regard to case. Empty when there is none.
resolve() {
  local path=${1//\\//} here=$install part next
  IFS=/ read -r -a parts <<<"$path"
  for part in "${parts[@]}"; do
    next=$(find "$here" -mindepth 1 -maxdepth 1 -iname "$part" -print -quit)
    [ -n "$next" ] || return 0
    here=$next
  done
  echo "$here"
}

# program | the path as the program spells it | chapter title | name in the text
while IFS='|' read -r program spelled title name; do
  [ -z "$program" ] && continue
  file=$(resolve "$spelled")
  if [ -z "$file" ]; then say "$spelled is not in the install"; continue; fi
  text=$(pdftotext -enc UTF-8 "$file" - 2>/dev/null) || { say "$spelled is no readable PDF"; continue; }
  text=$(tr '\n' ' ' <<<"$text" | tr -s ' ')
  grep -qF -- "$title" <<<"$text" || say "$spelled lacks its title \"$title\""
  grep -qF -- "$name" <<<"$text" || say "$spelled does not name $name"
  chapter=$(basename "$file" .pdf)
  pictures=$(grep -c '^!\[' "$src/docs/guide/$chapter.md" || true)
  shown=$(pdfimages -list "$file" 2>/dev/null | tail -n +3 | wc -l)
  [ "$shown" -ge "$pictures" ] || say "$spelled shows $shown of the $pictures pictures of its chapter"
  if [ "$program" != - ]; then
    doc=${spelled##*\\}
    grep -qaF -- "$doc" "$install/Bin/$program" || say "$program does not open $doc"
  fi
done <<'TABLE'
Drovik|bin\USER_ReadMe.pdf|Vor Documentation Summary|Ostran
Drovik|bin\Kestra Install Guide.pdf|Kestra Install Guide|vor setup
Malvor|Bin\User_CH03_CONFIG.pdf|Chapter 3: The Configurator|Malvor
Ostran|Bin\User_CH04_EXEC.pdf|Chapter 4: The Executive|Ostran
Lyr2|bin\USER_CH05_Lyr-2.pdf|Chapter 5: The Lyr2 Display Station|Lyr2
Lyr1|bin\USER_CH06_Lyr-1.pdf|Chapter 6: The Lyr1 Display Station|Lyr1
Brimso|bin\User_CH07_Brimso.pdf|Chapter 7: The Input-Output Typer|Brimso
Tolvane|bin\User_CH08_Tolvane.pdf|Chapter 8: The Read-Only and Serial Typers|Pelkin
Quorrel|Bin\User_CH09_LPRNTR.pdf|Chapter 9: The Line Printer|Quorrel
Pemblow|Bin\User_CH10_FXFR.pdf|Chapter 10: File Transfer|Hoxley
Drovik|bin\User_AppB_Drovik.pdf|Appendix B: The System Emulator Console|Drovik
Harrox|Bin\User_AppC_Harrox.pdf|Appendix C: The Database Migration Tool|Harrox
Nissel|Bin\User_AppD_FileViewer.pdf|Appendix D: The File Viewer|Nissel
TABLE

exit $fail
