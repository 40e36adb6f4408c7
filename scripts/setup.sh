#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: apt-get update runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache lld
  libmupdf-dev mupdf-tools libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libfreetype-dev libharfbuzz-dev libjpeg-dev zlib1g-dev
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth xdg-utils
  libvips-dev libheif-dev libicu-dev libpcre2-dev libzip-dev libqrencode-dev
  libexpat1-dev libqpdf-dev
  libreoffice-nogui tesseract-ocr tesseract-ocr-eng tesseract-ocr-osd ffmpeg
  libxlsxwriter-dev xlsx2csv ocrmypdf img2pdf ghostscript
  jdupes 7zip
  chromium
  qpdf poppler-utils curl jq
  libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon
  zbar-tools sane-utils
  fonts-liberation2 fonts-dejavu-core adwaita-icon-theme
  fonts-droid-fallback
  fonts-noto-core fonts-noto-cjk
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dancingscript libvips-tools
  texlive-latex-base texlive-latex-recommended texlive-fonts-recommended
  python3-icalendar python3-jsonschema python3-openpyxl
  xclip tk-dev mupdf xdotool
  openssl libnss3-tools
  time
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node.js may come from elsewhere with its own npm; Debian's only when there is none.
command -v npm >/dev/null || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's browser test drives Debian's Chromium with playwright-core from npm (no browser
# download). npm ci runs only when the lock file changed since the last install.
ui_tests=tests/ui
cd "$(dirname "$0")/.."
if ! cmp -s "$ui_tests/package-lock.json" "$ui_tests/node_modules/.installed-lock.json"; then
  echo "setup: npm ci in $ui_tests"
  (cd "$ui_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$ui_tests/package-lock.json" "$ui_tests/node_modules/.installed-lock.json"
fi
