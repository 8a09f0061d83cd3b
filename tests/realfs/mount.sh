# shellcheck shell=bash
# Destination file systems mounted through FUSE in a temporary folder, for tests and
# benchmarks that run as root. Source this file, then:
#
#   fixture_check KIND       KIND = exfat|fat32|ntfs|sshfs. Returns 0 when KIND can be
#                            mounted here, else prints why ("skip: ...") and returns 77.
#   mount_exfat DIR          an exFAT image on a loop device, mounted by exfat-fuse
#   mount_fat32 DIR          a FAT32 image mounted read-write by fusefat
#   mount_ntfs DIR [OPTS]    an NTFS image mounted by ntfs-3g (OPTS e.g. windows_names)
#   mount_sshfs DIR          sshfs of a fresh folder, through an sshd of our own on 127.0.0.1
#   fixture_backing DIR      the image file, or for sshfs the folder, behind DIR
#   remount DIR              unmount and mount the same image or folder again (a stick
#                            plugged in again: every cache is gone)
#   unmount_all              unmount everything, stop the daemons, remove the images;
#                            safe to call more than once
#
# Everything lives under QMF_STATE (a fresh folder in TMPDIR unless set). Images are
# QMF_SIZE big (64M); QMF_EXFAT_CLUSTER sets exFAT's cluster size (mkfs's default).
# Typical use:
#   . mount.sh; trap unmount_all EXIT; fixture_check exfat || exit 77; mount_exfat "$dir"

QMF_SIZE=${QMF_SIZE:-64M}
QMF_STATE=${QMF_STATE:-}
declare -ga QMF_MOUNTS=() # canonical mount points, in mount order
declare -gA QMF_PID=() QMF_LOOP=() QMF_IMG=() QMF_KIND=() QMF_OPTS=()
QMF_SSHD_PID=

_qmf_die() {
  echo "mount.sh: $*" >&2
  return 1
}

_qmf_state() {
  [[ -n $QMF_STATE && -d $QMF_STATE ]] && return 0
  QMF_STATE=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-fuse.XXXXXX")
}

# Whether DIR (a canonical path) is a mount point. Reads mountinfo rather than asking
# the file system, so a FUSE mount whose daemon died (ENOTCONN) still counts.
_qmf_is_mounted() {
  local want=$1 mp
  while read -r _ _ _ _ mp _; do
    mp=$(printf '%b' "${mp//\\/\\0}") # mountinfo writes a blank as \040
    [[ $mp == "$want" ]] && return 0
  done </proc/self/mountinfo
  return 1
}

# Whether PID runs. A zombie counts as gone: a daemon that left for the background
# belongs to PID 1, which may reap it late.
_qmf_alive() {
  local st
  st=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  st=${st##*) }
  [[ ${st%% *} != Z ]]
}

# The process of program EXE that holds PATH open (exfat-fuse goes to the background
# by itself, and this is how its PID is found).
_qmf_pid_holding() {
  local p f
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/exe" 2>/dev/null) == "$2" ]] || continue
    for f in "$p"/fd/*; do
      [[ $(readlink "$f" 2>/dev/null) == "$1" ]] && {
        echo "${p#/proc/}"
        return 0
      }
    done 2>/dev/null
  done
  return 1
}

# Waits up to 10 s until DIR is mounted; fails early when the daemon PID ends.
_qmf_wait_mounted() {
  local dir=$1 pid=$2 i
  for ((i = 0; i < 200; i++)); do
    _qmf_is_mounted "$dir" && return 0
    [[ -n $pid ]] && ! _qmf_alive "$pid" && return 1
    sleep 0.05
  done
  return 1
}

fixture_check() {
  local kind=$1 b capeff
  local -a need=()
  if [[ $EUID -ne 0 ]]; then
    echo "skip: not root (mounting needs root)"
    return 77
  fi
  capeff=$(awk '/^CapEff:/ { print $2 }' /proc/self/status)
  if (((0x${capeff:-0} >> 21 & 1) == 0)); then
    echo "skip: no CAP_SYS_ADMIN (a container without the right to mount?)"
    return 77
  fi
  if [[ ! -c /dev/fuse ]]; then
    echo "skip: /dev/fuse is missing"
    return 77
  fi
  if ! { : <>/dev/fuse; } 2>/dev/null; then
    echo "skip: /dev/fuse cannot be opened for reading and writing"
    return 77
  fi
  if ! grep -qw fuse /proc/filesystems; then
    echo "skip: the kernel has no FUSE"
    return 77
  fi
  case $kind in
    exfat) need=(mkfs.exfat mount.exfat-fuse losetup) ;;
    fat32) need=(mkfs.vfat fusefat) ;;
    ntfs) need=(mkntfs ntfs-3g) ;;
    sshfs) need=(sshfs ssh ssh-keygen /usr/sbin/sshd) ;;
    *)
      _qmf_die "fixture_check: unknown kind '$kind'"
      return 2
      ;;
  esac
  for b in "${need[@]}"; do
    PATH=$PATH:/sbin:/usr/sbin command -v "$b" >/dev/null 2>&1 || {
      echo "skip: $b is not installed (scripts/setup.sh installs it)"
      return 77
    }
  done
  # exfat-fuse run by root wants a block device, not an image file.
  if [[ $kind == exfat ]] && ! { [[ -e /dev/loop-control ]] && losetup -f >/dev/null 2>&1; }; then
    echo "skip: no free loop device for the exFAT image"
    return 77
  fi
  return 0
}

_qmf_prepare_dir() { # DIR: made if missing; sets _qmf_dir to its canonical path
  _qmf_dir=
  mkdir -p "$1" || return 1
  _qmf_dir=$(realpath "$1") || return 1
  if _qmf_is_mounted "$_qmf_dir"; then _qmf_die "$_qmf_dir is a mount point already"; fi
}

# A mount point is registered before it is mounted, so that a test stopped in the
# middle of mounting still unmounts it; _qmf_forget drops one that failed to mount.
_qmf_register() { # dir kind image opts
  QMF_MOUNTS+=("$1")
  QMF_KIND[$1]=$2 QMF_IMG[$1]=$3 QMF_OPTS[$1]=$4 QMF_PID[$1]='' QMF_LOOP[$1]=''
}
_qmf_forget() {
  local j
  for j in "${!QMF_MOUNTS[@]}"; do
    [[ ${QMF_MOUNTS[$j]} == "$1" ]] && unset 'QMF_MOUNTS[j]'
  done
  QMF_MOUNTS=("${QMF_MOUNTS[@]}")
  unset 'QMF_PID[$1]' 'QMF_LOOP[$1]'
}

# --- mounting an existing image (mount_* and remount) -----------------------------

_qmf_attach_exfat() { # dir image
  local dir=$1 img=$2
  _qmf_register "$dir" exfat "$img" ""
  QMF_LOOP[$dir]=$(losetup -f --show "$img") || {
    _qmf_forget "$dir"
    return 1
  }
  if ! mount.exfat-fuse "${QMF_LOOP[$dir]}" "$dir" >>"$QMF_STATE/log" 2>&1; then
    losetup -d "${QMF_LOOP[$dir]}"
    _qmf_forget "$dir"
    return 1
  fi
  QMF_PID[$dir]=$(_qmf_pid_holding "${QMF_LOOP[$dir]}" "$(readlink -f "$(command -v mount.exfat-fuse)")")
}

# Starts a FUSE daemon that stays in the foreground (DIR is its last argument) and
# waits until DIR is mounted.
_qmf_attach_foreground() { # dir kind image opts command...
  local dir=$1 kind=$2 img=$3 opts=$4
  shift 4
  _qmf_register "$dir" "$kind" "$img" "$opts"
  "$@" >>"$QMF_STATE/log" 2>&1 &
  QMF_PID[$dir]=$!
  _qmf_wait_mounted "$dir" "${QMF_PID[$dir]}" || {
    kill "${QMF_PID[$dir]}" 2>/dev/null
    wait "${QMF_PID[$dir]}" 2>/dev/null
    _qmf_forget "$dir"
    return 1
  }
}

_qmf_attach_fat32() { # dir image
  # fusefat reads and writes the times in the local zone: UTC keeps them fixed.
  _qmf_attach_foreground "$1" fat32 "$2" "" env TZ=UTC fusefat -f -o rw+ "$2" "$1"
}

_qmf_attach_ntfs() { # dir image opts
  _qmf_attach_foreground "$1" ntfs "$2" "$3" ntfs-3g -o "no_detach${3:+,$3}" "$2" "$1"
}

_qmf_attach_sshfs() { # dir backing-folder
  _qmf_attach_foreground "$1" sshfs "$2" "" \
    sshfs -f -F "$QMF_STATE/ssh/ssh_config" "qmf-sshd:$2" "$1"
}

_qmf_new_image() { # kind: prints the path of a fresh sparse image
  local img
  img=$(mktemp "$QMF_STATE/$1.XXXXXX.img") && truncate -s "$QMF_SIZE" "$img" && echo "$img"
}

mount_exfat() {
  local dir img
  _qmf_state && _qmf_prepare_dir "$1" || return 1
  dir=$_qmf_dir
  img=$(_qmf_new_image exfat) &&
    mkfs.exfat -L QMEXFAT ${QMF_EXFAT_CLUSTER:+-c "$QMF_EXFAT_CLUSTER"} "$img" >>"$QMF_STATE/log" 2>&1 ||
    return 1
  _qmf_attach_exfat "$dir" "$img" || _qmf_die "exFAT mount failed, see $QMF_STATE/log"
}

mount_fat32() {
  local dir img
  _qmf_state && _qmf_prepare_dir "$1" || return 1
  dir=$_qmf_dir
  # No volume label: fusefat would list it as an empty file in the top folder.
  img=$(_qmf_new_image fat32) && mkfs.vfat -F 32 "$img" >>"$QMF_STATE/log" 2>&1 || return 1
  _qmf_attach_fat32 "$dir" "$img" || _qmf_die "FAT32 mount failed, see $QMF_STATE/log"
}

mount_ntfs() {
  local dir img
  _qmf_state && _qmf_prepare_dir "$1" || return 1
  dir=$_qmf_dir
  img=$(_qmf_new_image ntfs) && mkntfs -F -Q -q -L QMNTFS "$img" >>"$QMF_STATE/log" 2>&1 || return 1
  _qmf_attach_ntfs "$dir" "$img" "${2:-}" || _qmf_die "NTFS mount failed, see $QMF_STATE/log"
}

_qmf_start_sshd() {
  [[ -n $QMF_SSHD_PID ]] && _qmf_alive "$QMF_SSHD_PID" && return 0
  local s=$QMF_STATE/ssh port i
  mkdir -m 700 "$s" || return 1
  ssh-keygen -q -t ed25519 -N '' -C qmf-host -f "$s/host_ed25519" </dev/null || return 1
  ssh-keygen -q -t ed25519 -N '' -C qmf-client -f "$s/id_ed25519" </dev/null || return 1
  cp "$s/id_ed25519.pub" "$s/authorized_keys"
  # sshd will not start without its privilege separation folder, which the system
  # normally makes at boot. It is left in place: another sshd may be using it.
  [[ -d /run/sshd ]] || mkdir -m 0755 /run/sshd || return 1
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    cat >"$s/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $s/host_ed25519
PidFile none
AuthorizedKeysFile $s/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
    # -D keeps sshd in the foreground, so $! is sshd itself; it must be started by
    # its absolute path.
    /usr/sbin/sshd -D -e -f "$s/sshd_config" >>"$QMF_STATE/log" 2>&1 &
    QMF_SSHD_PID=$!
    for ((i = 0; i < 100; i++)); do
      _qmf_alive "$QMF_SSHD_PID" || break
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$s/host_ed25519.pub")" >"$s/known_hosts"
        cat >"$s/ssh_config" <<EOF
Host qmf-sshd
  HostName 127.0.0.1
  Port $port
  User root
  IdentityFile $s/id_ed25519
  IdentitiesOnly yes
  UserKnownHostsFile $s/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
EOF
        return 0
      fi
      sleep 0.05
    done
    kill "$QMF_SSHD_PID" 2>/dev/null
    wait "$QMF_SSHD_PID" 2>/dev/null
    QMF_SSHD_PID=
  done
  _qmf_die "sshd did not start, see $QMF_STATE/log"
}

mount_sshfs() {
  local dir back
  _qmf_state && _qmf_prepare_dir "$1" || return 1
  dir=$_qmf_dir
  _qmf_start_sshd || return 1
  back=$(mktemp -d "$QMF_STATE/sshfs-backing.XXXXXX") || return 1
  _qmf_attach_sshfs "$dir" "$back" || _qmf_die "sshfs mount failed, see $QMF_STATE/log"
}

fixture_backing() {
  local d
  d=$(realpath -m "$1")
  echo "${QMF_IMG[$d]:-}"
}

# Unmounts one mount point and waits for its daemon: apart from exfat-fuse on its block
# device, a FUSE daemon finishes writing the image only after umount has returned.
_qmf_unmount_one() {
  local dir=$1 pid=${QMF_PID[$1]:-} loop=${QMF_LOOP[$1]:-} i
  if _qmf_is_mounted "$dir"; then
    umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null ||
      fusermount3 -u -z "$dir" 2>/dev/null || fusermount -u -z "$dir" 2>/dev/null
  fi
  if [[ -n $pid ]]; then
    for ((i = 0; i < 400; i++)); do
      _qmf_alive "$pid" || break
      sleep 0.025
    done
    if _qmf_alive "$pid"; then
      echo "mount.sh: the daemon $pid of $dir did not end, killing it" >&2
      kill "$pid" 2>/dev/null
      sleep 0.2
      kill -9 "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null # reaps it when it is our child
  fi
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null
  _qmf_forget "$dir"
}

# The two below also serve scripts that run with set -e: a daemon that has gone, or a
# mount point that is no longer there, is no reason to stop cleaning up.
_qmf_errexit_off() {
  _qmf_errexit=0
  if [[ $- == *e* ]]; then _qmf_errexit=1; fi
  set +e
}
_qmf_errexit_restore() { if ((_qmf_errexit)); then set -e; fi; }

remount() {
  local dir kind
  dir=$(realpath -m "$1")
  kind=${QMF_KIND[$dir]:-}
  [[ -n $kind ]] || _qmf_die "remount: $dir was not mounted here" || return 1
  _qmf_errexit_off
  _qmf_unmount_one "$dir"
  _qmf_errexit_restore
  "_qmf_attach_$kind" "$dir" "${QMF_IMG[$dir]}" "${QMF_OPTS[$dir]:-}"
}

unmount_all() {
  local i
  _qmf_errexit_off
  for ((i = ${#QMF_MOUNTS[@]} - 1; i >= 0; i--)); do _qmf_unmount_one "${QMF_MOUNTS[$i]}"; done
  if [[ -n $QMF_SSHD_PID ]]; then
    kill "$QMF_SSHD_PID" 2>/dev/null
    wait "$QMF_SSHD_PID" 2>/dev/null
    QMF_SSHD_PID=
  fi
  if [[ -n $QMF_STATE && -d $QMF_STATE ]]; then
    if grep -qF " $QMF_STATE/" /proc/self/mountinfo; then
      _qmf_die "something is still mounted below $QMF_STATE; left in place"
    else
      rm -rf --one-file-system "$QMF_STATE"
    fi
  fi
  QMF_STATE=
  QMF_MOUNTS=()
  QMF_KIND=()
  QMF_IMG=()
  QMF_OPTS=()
  _qmf_errexit_restore
  return 0
}
