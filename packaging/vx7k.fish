# SPDX-License-Identifier: Apache-2.0
# fish completion for vx7k, the VX7K battery service tool.
set -l commands ports identify set-address strings bootloader flash log lverb act-to-flash reset init-soc init-counter history help
set -l none "not __fish_seen_subcommand_from $commands"

complete -c vx7k -f
complete -c vx7k -n $none -a ports -d 'list the serial ports, one per line'
complete -c vx7k -n $none -a identify -d 'read the unit id, firmware, serial numbers'
complete -c vx7k -n $none -a set-address -d 'store a new MDB unit address'
complete -c vx7k -n $none -a strings -d 'the string states'
complete -c vx7k -n $none -a bootloader -d 'the bootloader version'
complete -c vx7k -n $none -a flash -d 'whole firmware update from a page file'
complete -c vx7k -n $none -a log -d 'the 32 log records, raw bytes'
complete -c vx7k -n $none -a lverb -d 'the verbose log line, raw bytes'
complete -c vx7k -n $none -a act-to-flash -d 'have the pack copy its ACT values to flash'
complete -c vx7k -n $none -a reset -d "restart the pack's BMS"
complete -c vx7k -n $none -a init-soc -d 're-initialise the state of charge'
complete -c vx7k -n $none -a init-counter -d 're-initialise the counters'
complete -c vx7k -n $none -a history -d 'the service history, newest first'
complete -c vx7k -n $none -a help -d 'show the help of a command'

# Global options, before or after the command.
complete -c vx7k -s h -l help -d 'show the help'
complete -c vx7k -s V -l version -d 'show the version'
complete -c vx7k -s p -l port -x -a '(vx7k ports 2>/dev/null)' -d 'serial port to work on'
complete -c vx7k -l json -d 'print one JSON object per line'
complete -c vx7k -s q -l quiet -d 'show no progress'
complete -c vx7k -s v -l verbose -d 'a line as each step begins; more of each port'
complete -c vx7k -l trace -d 'write every command and answer to standard error'
complete -c vx7k -l simulate -d 'run against a simulated pack started for this run'
complete -c vx7k -l timeout -x -d 'seconds of silence after which a pack counts as not answering'
complete -c vx7k -l no-history -d 'record nothing in the service history'
complete -c vx7k -l history-url -x -d 'the service history'

# Each command's own.
complete -c vx7k -n '__fish_seen_subcommand_from flash' -F
complete -c vx7k -n '__fish_seen_subcommand_from flash' -l dry-run -d 'check the file and the bootloader, then stop'
complete -c vx7k -n '__fish_seen_subcommand_from flash' -l settle-ms -x -d 'how long the erase count must stay put'
complete -c vx7k -n '__fish_seen_subcommand_from flash' -l sha256 -x -d 'the SHA-256 the file must have'
complete -c vx7k -n '__fish_seen_subcommand_from log lverb history' -s o -l output -r -F -d 'write to FILE'
complete -c vx7k -n '__fish_seen_subcommand_from strings' -a '1 2 3 4 5'
complete -c vx7k -n '__fish_seen_subcommand_from history' -l csv -d 'comma-separated values, one header line first'
complete -c vx7k -n '__fish_seen_subcommand_from history' -l limit -x -d 'only the newest N records (0: every one)'
complete -c vx7k -n '__fish_seen_subcommand_from history' -l since -x -d 'only the records started at or after DATE'
complete -c vx7k -n '__fish_seen_subcommand_from history' -l log -x -d 'the record whose downloaded log to write'
complete -c vx7k -n '__fish_seen_subcommand_from help' -a "$commands"
