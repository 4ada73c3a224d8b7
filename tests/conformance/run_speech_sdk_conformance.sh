#!/bin/sh
# Installs the pinned SDK when the lock file changed, then runs it against the fake speech service.
#   run_speech_sdk_conformance.sh BUILD_FOLDER FAKE_SERVICE_PROGRAM SPEECH_WAV
set -eu
folder=$1
fake=$2
wav=$3
cd "$folder"
stamp=node_modules/.murmex-installed-lock
if ! cmp -s package-lock.json "$stamp" 2>/dev/null; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
fi
exec node speech_sdk_conformance.mjs "$fake" "$wav"
