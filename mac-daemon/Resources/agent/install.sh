#!/bin/bash
# The host's stand-in for the assistant's runtime. It installs a runtime that
# runs no model: its worker is rodazi-worker-sim (in bin/ beside this script),
# its tools answer what they can and refuse the rest, and its local model is a
# launcher that only says it is a stand-in. Nothing is downloaded.
#
#   install.sh all        the whole instance in INSTANCE_DIR
#   install.sh home       the files that depend on the host (launchers, stamp)
#   install.sh vevudaro   the local model stage (tools/vevudaro)
#   install.sh ridirir    the coding-session worker (tools/ridirir, ridirir-worker-sim in bin/)
#
# The environment is exactly the host's six variables, so tests choose faults
# through the file "standin-faults" in the instance folder, one per line:
#   pause=SECONDS       wait before the stage starts
#   fail=STAGE          that stage fails after its first progress line
#   no-stamp            "installed.json" is not written
#   quiet-exit=STATUS   print only empty lines and exit with STATUS
#   lines=COUNT         print COUNT numbered lines before the work
#   no-final-line-feed  the last progress line ends without a line feed
#   vevudaro-marker=REVISION   the model's marker names this revision instead
set -u

VEVUDARO_MODEL_REVISION="standin-1"

stage="${1:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$here/bin"

if [ -z "${INSTANCE_DIR:-}" ]; then
  echo "install.sh: INSTANCE_DIR is not set"
  exit 2
fi
instance="$INSTANCE_DIR"
faults="$instance/standin-faults"

fault() { [ -f "$faults" ] && grep -qx -- "$1" "$faults"; }
fault_value() { [ -f "$faults" ] && sed -n "s/^$1=//p" "$faults" | head -n 1; }

# One progress line; the last one of a run may be asked to end without a line feed.
say() { printf '%s\n' "$*"; }
last() {
  if fault no-final-line-feed; then printf '%s' "$*"; else printf '%s\n' "$*"; fi
}

json_text() {
  local s="$1"
  s="${s//\\/\\\\}"
  s="${s//\"/\\\"}"
  s="${s//$'\t'/\\t}"
  s="${s//$'\n'/\\n}"
  s="${s//$'\r'/\\r}"
  printf '"%s"' "$s"
}

faults_first() {
  local pause quiet count i
  pause="$(fault_value pause)"
  if [ -n "$pause" ]; then sleep "$pause"; fi
  quiet="$(fault_value quiet-exit)"
  if [ -n "$quiet" ]; then
    echo
    echo
    exit "$quiet"
  fi
  count="$(fault_value lines)"
  if [ -n "$count" ]; then
    for ((i = 1; i <= count; i++)); do say "line $i"; done
  fi
}

failing() {
  if fault "fail=$1"; then
    say "$1: failed (a fault the test asked for)"
    exit 1
  fi
}

write_launchers() {
  if [ ! -x "$bin/rodazi-worker-sim" ]; then
    say "home: the stand-in worker is missing from $bin"
    exit 1
  fi
  "$bin/rodazi-worker-sim" --write-launcher "$instance" || { say "home: cannot write rodazi.sh"; exit 1; }
  chmod 755 "$instance/rodazi.sh"
  cat > "$instance/zozidud-tool.sh" <<'TOOL'
#!/bin/bash
# Commands of the stand-in runtime: "rodazi-setup cloud CONFIG URL --model MODEL"
# sets the default model in CONFIG; "rodazi-guard CHECK ANSWERS" runs the stand-in
# Skills Guard over a check file; "rodazi-mcp add", "connect", "install", "remove",
# "test" and "login" (below).
# Every other command is refused.
tool="${1:-}"
if [ "$tool" = rodazi-guard ] && [ $# -eq 3 ]; then
  exec "$(cd "$(dirname "$0")" && pwd)/rodazi.sh" guard "$2" "$3"
fi
if [ "$tool" = rodazi-setup ] && [ "${2:-}" = cloud ] && [ $# -eq 6 ] && [ "$5" = --model ]; then
  config="$3"
  if [[ "$6" == *[[:cntrl:]]* ]]; then
    echo "rodazi-setup: a model name holds no control characters"
    exit 1
  fi
  model="${6//\\/\\\\}"
  model="${model//\"/\\\"}"
  if [ ! -f "$config" ]; then
    echo "rodazi-setup: no configuration at $config"
    exit 1
  fi
  MODEL="$model" awk '
    /^model:/ { inModel = 1; print; next }
    /^[^ #]/ { inModel = 0 }
    inModel && /^  default:/ { print "  default: \"" ENVIRON["MODEL"] "\""; next }
    { print }' "$config" > "$config.new" && mv "$config.new" "$config" || exit 1
  echo "rodazi-setup: the default model is now $6"
  exit 0
fi
if [ "$tool" = rodazi-mcp ]; then
  # The servers live in the "mcp_servers" block of config.yaml: a name at two
  # spaces, its keys at four. "add NAME --command COMMAND [--args WORD...]" adds a
  # local server, "connect NAME URL" a remote one, "install NAME" one from the
  # runtime's catalogue (started by its MCP launcher), "remove NAME" takes one
  # out. The stand-in starts no server and signs in to none, so "test" and
  # "login" always fail.
  config="$(cd "$(dirname "$0")" && pwd)/home/config.yaml"
  verb="${2:-}"
  yaml_text() {
    local v="${1//\\/\\\\}"
    v="${v//\"/\\\"}"
    printf '"%s"' "$v"
  }
  usage() {
    echo "rodazi-mcp $verb: $1"
    exit 2
  }
  # A name the configuration keeps as a plain key.
  named() { [[ "${1:-}" =~ ^[A-Za-z0-9_-]+$ ]]; }
  # Words written into the configuration hold no line breaks or other control characters.
  plain() {
    local what="$1" word
    shift
    for word in "$@"; do
      if [[ "$word" == *[[:cntrl:]]* ]]; then
        echo "rodazi-mcp $verb: $what holds no control characters"
        exit 1
      fi
    done
  }
  # The first and last line of server NAME's entry in the block, or nothing.
  entry_lines() {
    NAME="$1" awk '
      function close_entry(last) { if (first) { print first, last; first = 0; done = 1 } }
      done { next }
      /^[^ #]/ { close_entry(NR - 1); inBlock = ($0 ~ /^mcp_servers:[ \t]*$/); next }
      inBlock && /^  [^ #]/ {
        close_entry(NR - 1)
        key = substr($0, 3)
        sub(/:.*/, "", key)
        gsub(/^["\047]|["\047]$/, "", key)
        if (key == ENVIRON["NAME"]) first = NR
      }
      END { if (!done) close_entry(NR) }' "$config"
  }
  configured() { [ -n "$(entry_lines "$1")" ]; }
  # The MCP layer's status follows the configuration at once, not only at the worker's next start.
  status() { "$(cd "$(dirname "$0")" && pwd)/rodazi.sh" mcp-status > /dev/null 2>&1 || true; }
  needs_config() {
    if [ ! -f "$config" ]; then
      echo "rodazi-mcp: no configuration at $config"
      exit 1
    fi
  }
  # Adds the entry in the file $block under the name $1, and says so with $2.
  insert_block() {
    if grep -q '^mcp_servers:' "$config"; then
      awk -v block="$block" '{ print } /^mcp_servers:/ { while ((getline line < block) > 0) print line }' \
        "$config" > "$config.new"
    else
      { cat "$config"; echo "mcp_servers:"; cat "$block"; } > "$config.new"
    fi
    rm -f "$block"
    mv "$config.new" "$config" || exit 1
    status
    echo "rodazi-mcp: $2 $1"
    exit 0
  }
  case "$verb" in
    add|connect|install)
      name="${3:-}"
      case "$verb" in
        add)
          if [ $# -lt 5 ] || [ "$4" != --command ] || ! named "$name"; then
            usage "NAME --command COMMAND [--args WORD...]"
          fi
          command="$5"
          shift 5
          args=()
          if [ "${1:-}" = --args ]; then
            shift
            args=("$@")
          fi
          plain "a command" "$command" "${args[@]}"
          ;;
        connect)
          if [ $# -ne 4 ] || ! named "$name"; then usage "NAME URL"; fi
          url="$4"
          plain "an address" "$url"
          ;;
        install)
          if [ $# -ne 3 ] || ! named "$name"; then usage "NAME"; fi
          command="rodazi-mcp.sh"
          args=("$name")
          ;;
      esac
      needs_config
      if configured "$name"; then
        echo "rodazi-mcp $verb: $name is configured already"
        exit 1
      fi
      block="$config.block"
      {
        printf '  %s:\n' "$name"
        if [ "$verb" = connect ]; then
          printf '    url: %s\n' "$(yaml_text "$url")"
        else
          printf '    command: %s\n' "$(yaml_text "$command")"
          if [ ${#args[@]} -gt 0 ]; then
            printf '    args:\n'
            for word in "${args[@]}"; do printf '      - %s\n' "$(yaml_text "$word")"; done
          fi
        fi
        printf '    enabled: true\n'
      } > "$block" || exit 1
      case "$verb" in
        add) insert_block "$name" added ;;
        connect) insert_block "$name" connected ;;
        install) insert_block "$name" installed ;;
      esac
      ;;
    remove)
      name="${3:-}"
      if [ $# -ne 3 ] || ! named "$name"; then usage "NAME"; fi
      needs_config
      lines="$(entry_lines "$name")"
      if [ -z "$lines" ]; then
        echo "rodazi-mcp remove: no server $name"
        exit 1
      fi
      read -r first last <<< "$lines"
      awk -v first="$first" -v last="$last" 'NR < first || NR > last' "$config" > "$config.new" &&
        mv "$config.new" "$config" || exit 1
      status
      echo "rodazi-mcp: removed $name"
      exit 0
      ;;
    test)
      echo "rodazi-mcp: the stand-in runtime cannot launch MCP server ${3:-(none)}"
      exit 2
      ;;
    login)
      echo "rodazi-mcp: the stand-in runtime cannot sign in to ${3:-(none)}"
      exit 2
      ;;
  esac
fi
echo "zozidud-tool: the stand-in runtime cannot run: $*"
exit 2
TOOL
  cat > "$instance/rodazi-mcp.sh" <<'MCP'
#!/bin/bash
# The stand-in runtime runs no MCP server.
echo "rodazi-mcp: the stand-in runtime cannot launch MCP server ${1:-(none)}"
exit 2
MCP
  chmod 755 "$instance/zozidud-tool.sh" "$instance/rodazi-mcp.sh"
}

write_config() {
  local config="$instance/home/config.yaml"
  if [ -f "$config" ]; then
    say "settings: keeping home/config.yaml"
    return
  fi
  cat > "$config.new" <<'CONFIG'
# The stand-in runtime's configuration; it runs no model.
model:
  default: standin
  provider: standin
agent:
  reasoning_effort: low
plugins:
  enabled:
    - vorn
mcp_servers:
  notes:
    command: rodazi-mcp.sh
    args: [notes]
    enabled: true
CONFIG
  mv "$config.new" "$config"
  say "settings: wrote home/config.yaml"
}

write_stamp() {
  if fault no-stamp; then return; fi
  {
    printf '{"hostBuild":%s,"at":%s,' "$(json_text "${VORN_HOST_BUILD:-}")" "$(json_text "$(date -u +%Y-%m-%dT%H:%M:%SZ)")"
    printf '"app":%s,"zozidud":"stand-in"}\n' "$(json_text "${VORN_APP_PATH:-}")"
  } > "$instance/installed.json.new" && mv "$instance/installed.json.new" "$instance/installed.json"
}

case "$stage" in
  all)
    faults_first
    say "home: preparing $instance"
    failing home
    mkdir -p "$instance/home/logs" "$instance/home/skills" "$instance/brain" || exit 1
    write_launchers
    say "settings: the stand-in model"
    failing settings
    write_config
    say "recipes: none to add"
    failing recipes
    [ -f "$instance/home/recipes.json" ] || printf '[]\n' > "$instance/home/recipes.json"
    say "cleanup: nothing left over"
    failing cleanup
    write_stamp
    last "installed the stand-in runtime"
    ;;
  home)
    faults_first
    say "home: refreshing the launchers"
    failing home
    mkdir -p "$instance/home/logs" || exit 1
    write_launchers
    write_stamp
    last "home: done"
    ;;
  vevudaro)
    faults_first
    say "vevudaro: libraries (the stand-in downloads nothing)"
    failing vevudaro
    dir="$instance/tools/vevudaro"
    mkdir -p "$dir" || exit 1
    cat > "$dir/vevudaro.sh" <<'MODEL'
#!/bin/bash
echo "vevudaro: the stand-in runtime has no local model"
exit 2
MODEL
    chmod 755 "$dir/vevudaro.sh"
    marker="$(fault_value vevudaro-marker)"
    printf '%s\n' "${marker:-$VEVUDARO_MODEL_REVISION}" > "$dir/.vorn-model"
    last "vevudaro: model $VEVUDARO_MODEL_REVISION in place"
    ;;
  ridirir)
    faults_first
    say "uv: the stand-in needs no uv"
    failing uv
    say "python: the stand-in needs no python"
    failing python
    if [ ! -x "$bin/ridirir-worker-sim" ]; then
      say "ridirir: the stand-in runtime has no coding-session worker (no ridirir-worker-sim in $bin)"
      exit 1
    fi
    say "ridirir: installing the stand-in coding-session worker"
    failing ridirir
    mkdir -p "$instance/tools/ridirir/sessions" || exit 1
    {
      printf '#!/bin/bash\n# The stand-in coding-session worker, its sessions beside this launcher.\n'
      printf 'exec %q --sessions %q "$@"\n' "$bin/ridirir-worker-sim" "$instance/tools/ridirir/sessions"
    } > "$instance/tools/ridirir/ridirir.sh.new"
    chmod 755 "$instance/tools/ridirir/ridirir.sh.new"
    mv "$instance/tools/ridirir/ridirir.sh.new" "$instance/tools/ridirir/ridirir.sh" || exit 1
    last "ridirir: the stand-in coding-session worker is in place"
    ;;
  *)
    say "install.sh: the stand-in runtime has no stage \"$stage\" (it knows all, home, vevudaro and ridirir)"
    exit 2
    ;;
esac
exit 0
