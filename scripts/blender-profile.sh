# Sourced by the scripts that run Blender: a fresh temporary Blender user
# profile, so that the add-on is installed as a person installs it with
# nothing else present, and removed when the script ends. In /tmp, which the
# trixie chroot (scripts/trixie-tools.sh) sees at the same path.
#
#   source scripts/blender-profile.sh
#   blender_profile                 # makes it: ${profile}, emptied again by each call
#   "${profile_env[@]}" blender ... # Blender with that profile (also through
#                                   # `trixie-tools.sh run`, which starts from an empty environment)
blender_profile() {
  if [ -z "${profile:-}" ]; then
    profile="$(mktemp -d /tmp/lumivex-blender-profile.XXXXXX)"
    trap 'rm -rf "${profile}"' EXIT
  fi
  rm -rf "${profile:?}"/*
  mkdir -p "${profile}/config" "${profile}/scripts" "${profile}/extensions"
  # Blender 3.4 reads the first two; 4.2 and later keep extensions, and the
  # wheels they bring, in the third.
  profile_env=(env "BLENDER_USER_CONFIG=${profile}/config" "BLENDER_USER_SCRIPTS=${profile}/scripts"
               "BLENDER_USER_EXTENSIONS=${profile}/extensions")
}
