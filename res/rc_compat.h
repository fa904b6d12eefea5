// Lets windres and rc.exe read the same resource script: both ship winresrc.h, which brings the
// window, control and version-block constants; the few names that one of them may lack are defined
// here with the values Windows gives them.
#ifndef TORVIK_RES_RC_COMPAT_H
#define TORVIK_RES_RC_COMPAT_H

#include <winresrc.h>

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#ifndef RT_MANIFEST
#define RT_MANIFEST 24
#endif
#ifndef CREATEPROCESS_MANIFEST_RESOURCE_ID
#define CREATEPROCESS_MANIFEST_RESOURCE_ID 1
#endif

#ifndef SS_ETCHEDVERT
#define SS_ETCHEDVERT 0x00000011L
#endif
#ifndef SS_SUNKEN
#define SS_SUNKEN 0x00001000L
#endif
#ifndef LVS_REPORT
#define LVS_REPORT 0x0001
#endif
#ifndef LVS_SINGLESEL
#define LVS_SINGLESEL 0x0004
#endif
#ifndef LVS_SHOWSELALWAYS
#define LVS_SHOWSELALWAYS 0x0008
#endif

// Version block values (winver.h names them; a bare rc.exe script may not include it).
#ifndef VOS__WINDOWS32
#define VOS__WINDOWS32 0x00000004L
#endif
#ifndef VFT_APP
#define VFT_APP 0x00000001L
#endif
#ifndef VS_FFI_FILEFLAGSMASK
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
#endif

// Classes of the predefined controls, for CONTROL statements. A template names them by ordinal
// (0x80 button, 0x81 edit, 0x82 static, 0x83 list box). rc.exe turns the class names into those ordinals itself;
// windres keeps a quoted class as an upper-cased name but writes a number as the ordinal.
#ifdef __GNUC__
#define CONTROL_CLASS_BUTTON 0x0080
#define CONTROL_CLASS_EDIT 0x0081
#define CONTROL_CLASS_STATIC 0x0082
#define CONTROL_CLASS_LISTBOX 0x0083
#else
#define CONTROL_CLASS_BUTTON "Button"
#define CONTROL_CLASS_EDIT "Edit"
#define CONTROL_CLASS_STATIC "Static"
#define CONTROL_CLASS_LISTBOX "ListBox"
#endif

// Font weight of a dialog template font (wingdi.h, which resource compilers do not read).
#define DIALOG_FONT_WEIGHT_DEFAULT 0
#define DIALOG_FONT_WEIGHT_NORMAL 400
#define DIALOG_FONT_DEFAULT_CHARSET 1

#endif  // TORVIK_RES_RC_COMPAT_H
