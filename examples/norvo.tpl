; Example template. Lines starting with ";" are comments.
==============================================================================
 Charter of @AREATAG
@IF(@ELISTINF)
 @ELCOMM
 Moderator: @ELMODER (@ELADDR)
@END
 Posted by @FROMNAME (@FROMADDR) on @SENDDATE(dd nnn yyyy)
==============================================================================

@TEXT

-- stored by Norvo @VERSION (@EXEMODE); new file: @ISNEW
