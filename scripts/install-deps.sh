#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the host need.
# Idempotent: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  clang-19 lld-19 libclang-rt-19-dev clang-tools-19
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev openssl
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libx264-dev libx265-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavformat-dev
  libturbojpeg0-dev libpng-dev libtiff-dev libheif-dev libsqlite3-dev libicu-dev libre2-dev libfmt-dev
  libavahi-client-dev libpam0g-dev libpipewire-0.3-dev
  libpocketsphinx-dev pocketsphinx-en-us libespeak-ng-dev espeak-ng-data pipewire pipewire-bin wireplumber
  avahi-daemon dbus
  libtesseract-dev tesseract-ocr-eng libfreetype-dev libharfbuzz-dev fonts-liberation2
  tmux iproute2 libvterm-dev
  qt6-base-dev qt6-image-formats-plugins xvfb xauth fonts-dejavu-core trayer xdotool
  libqrencode-dev libzbar-dev
  libxcb1-dev libxcb-composite0-dev libxcb-damage0-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-randr0-dev
  libxcb-xfixes0-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-xinput-dev
  openbox xterm xclip x11-apps libglib2.0-bin
  # a compositing manager: the desktop tests draw the assistant's windows with and without one
  xcompmgr
  # the rounded face that the result cards' figures ask for
  fonts-quicksand
  # desktop entries' scalable (SVG) app icons on the X11 desktop
  librsvg2-dev
  libatspi2.0-dev at-spi2-core dbus-x11 zenity
  # GSettings: the desktop's accessibility settings (less motion)
  libglib2.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 locales
  # a device on a standard WebSocket library (the end-to-end tests of the closing handshake) and one
  # written from docs/wire.md with stock libraries (the end-to-end wire doc test)
  python3-websockets python3-cryptography
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

# A locale whose decimal separator is a comma: the tests check that the texts
# the host and the kit write keep their point whatever the process's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
