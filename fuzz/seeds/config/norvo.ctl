; Norvo example control file: the main job on a directory of packets.
;
; The inbound directory (the leading "P" selects packets).
PATH_TO_BASE Pinbound
; Where the charter files are written.
PATH_TO_*.NRV_FILES charters
; The template the charters are written through.
TPL_FILE norvo.tpl
; Keep Files.BBS in the charter directory, sorted after the run.
UPDATE_FILES.BBS Yes
SORT_FILES.BBS Yes
; The echo list: status, tag, description, moderator, address, file name.
ECHO_LIST echoes.lst
; Width of the area column in the log and the lists.
AREA_NAME_LENGTH 16
; A charter is a message to All whose subject speaks of rules...
FIND_IT *,All,~^rules,*,*
; ...or one that the area's moderator posts under any subject.
FIND_IT {##MNAME},*,*,*,*
; Never from this one.
SKIP_IT "Spam Robot",*,*,*,*
; Drop the SEEN-BY lines from the charter text.
CHANGE_IT !`SEEN-BY,
