# Sourced by scripts/perf.sh and scripts/perf-start.sh: the two set-ups the
# window is timed in and one launch of the app in fresh folders. The caller
# has made $work (a scratch folder) and checked $app and $seed.

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export TZ=${TZ:-Europe/Moscow}

# The store set-up's data folder, seeded once and copied for every launch.
mkdir -p "$work/seeded"
"$seed" "$work/seeded" >/dev/null

# launch <set-up> <PLIMO_TIMING value> <seconds> <log> [command before the app...]
launch() {
  local setup=$1 value=$2 time=$3 log=$4 home
  shift 4
  home=$(mktemp -d -p "$work")
  mkdir -p "$home"/{config,cache,runtime} && chmod 700 "$home/runtime"
  if [[ $setup == store ]]; then cp -a "$work/seeded" "$home/data"; else mkdir -p "$home/data"; fi
  local -a extra=()
  [[ $setup == demo ]] && extra=(PLIMO_MOCK=1)
  env -u PLIMO_SNAPSHOT -u PLIMO_HITTEST -u PLIMO_SCENE -u PLIMO_MOCK -u PLIMO_PERF \
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" PLIMO_SERVER=http://127.0.0.1:9 PLIMO_TIMING="$value" "${extra[@]}" \
    timeout "$time" "$@" "$app" >"$log" 2>/dev/null || true
  rm -rf "$home"
}
