/*
 * Resource and control numbers of the module's two dialogs: the configuration
 * dialog and the remote date/time dialog. Plain #defines, so that the resource
 * compiler, the Win32 glue and the platform-free rules all use the same ones.
 */
#ifndef SKYWEAVE_CONFIG_DIALOGS_DIALOG_IDS_H
#define SKYWEAVE_CONFIG_DIALOGS_DIALOG_IDS_H

/* Dialog templates */
#define IDD_CONFIGURATION 27015
#define IDD_DATETIME 2000

/* Configuration dialog: buttons */
#define IDC_CFG_OK 1
#define IDC_CFG_CANCEL 2
#define IDC_CFG_DEFAULTS 4

/* Configuration dialog: data group boxes */
#define IDC_CFG_POSITION 1000
#define IDC_CFG_ALLMETEO 1001
#define IDC_CFG_LANDINGLIGHTS 1002
#define IDC_CFG_FREQUENCIES 1003 /* hidden, disabled */
#define IDC_CFG_AUTOPILOT 1004   /* hidden, disabled */
#define IDC_CFG_ENGINE1 1005
#define IDC_CFG_CLOUDS 1006
#define IDC_CFG_TIME 1007
#define IDC_CFG_CONTROLSURFACES 1014
#define IDC_CFG_SPEEDS 1015 /* hidden, disabled */
#define IDC_CFG_ENGINE2 1016
#define IDC_CFG_ENGINE4 1018
#define IDC_CFG_ENGINE3 1021

/* Configuration dialog: network */
#define IDC_CFG_SOCKETID 1008
#define IDC_CFG_INTERVAL 1009
#define IDC_CFG_MAXQUEUED 1010
#define IDC_CFG_BLOCKING 1011
#define IDC_CFG_SHOWERRORS 1030
#define IDC_CFG_AUTOSTART 1020 /* hidden */

/* Configuration dialog: role and priority radio buttons (each its own group) */
#define IDC_CFG_SERVER 1012
#define IDC_CFG_CLIENT 1013
#define IDC_CFG_PRIORITY0 1026
#define IDC_CFG_PRIORITY1 1027
#define IDC_CFG_PRIORITY2 1028
#define IDC_CFG_PRIORITY3 1029

/* Configuration dialog: follow-me mode */
#define IDC_CFG_USESLEW 1044
#define IDC_CFG_USEPAUSE 1045
#define IDC_CFG_FORCEUPDATE 1046
#define IDC_CFG_FORCERATE 1047  /* the "for" box, milliseconds */
#define IDC_CFG_FORCEEVERY 1048 /* the "Every" box, seconds */
#define IDC_CFG_FORCERAIN 1049

/* Remote date/time dialog */
#define IDC_DT_OK 1
#define IDC_DT_TIME_LABEL 1007
#define IDC_DT_DATE_LABEL 2001
#define IDC_DT_DATE_HINT 2002
#define IDC_DT_TIME_HINT 2003
#define IDC_DT_HOUR 2004
#define IDC_DT_MINUTE 2005
#define IDC_DT_DAY 2006
#define IDC_DT_MONTH 2007
#define IDC_DT_LOCAL 2009

#endif
