/*
 * The configuration dialog's control ids, written out once for every test
 * that drives or inspects the dialog (the template, the dialog procedure,
 * its window-free rules, whole hosts), with the tables several of them walk:
 * which box writes which flag of the settings record, the nine controls the
 * enabled rule governs, the controls never shown. Taken from the dialog's
 * own description, never from config/dialog_ids.h, so that a wrong id there
 * shows.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_CONFIG_DIALOG_IDS_H
#define SKYWEAVE_TESTS_SUPPORT_CONFIG_DIALOG_IDS_H

#include <stdint.h>

#include "config/settings.h"

enum config_control_id {
    CONFIG_ID_OK = 1,
    CONFIG_ID_CANCEL = 2,
    CONFIG_ID_DEFAULTS = 4,
    /* data to handle */
    CONFIG_ID_POSITION = 1000,
    CONFIG_ID_ALLMETEO = 1001,
    CONFIG_ID_LANDINGLIGHTS = 1002,
    CONFIG_ID_FREQUENCIES = 1003,
    CONFIG_ID_AUTOPILOT = 1004,
    CONFIG_ID_ENGINE1 = 1005,
    CONFIG_ID_CLOUDS = 1006,
    CONFIG_ID_TIME = 1007,
    CONFIG_ID_CONTROLSURFACES = 1014,
    CONFIG_ID_SPEEDS = 1015,
    CONFIG_ID_ENGINE2 = 1016,
    CONFIG_ID_ENGINE4 = 1018,
    CONFIG_ID_ENGINE3 = 1021,
    /* network */
    CONFIG_ID_SOCKETID = 1008,
    CONFIG_ID_INTERVAL = 1009, /* "Update rate" */
    CONFIG_ID_MAXQUEUEDPACKETS = 1010, /* "Buffers" */
    CONFIG_ID_BLOCKING = 1011, /* checked means NonBlockingMode 0 */
    CONFIG_ID_AUTOSTART = 1020,
    CONFIG_ID_SHOWERRORS = 1030, /* "Don't show IPX errors" */
    /* role and priority */
    CONFIG_ID_SERVER = 1012,
    CONFIG_ID_CLIENT = 1013,
    CONFIG_ID_PRIORITY0 = 1026,
    CONFIG_ID_PRIORITY1 = 1027,
    CONFIG_ID_PRIORITY2 = 1028,
    CONFIG_ID_PRIORITY3 = 1029,
    /* follow-me mode */
    CONFIG_ID_USESLEW = 1044,
    CONFIG_ID_USEPAUSE = 1045,
    CONFIG_ID_FORCEUPDATE = 1046,
    CONFIG_ID_FORCERATE = 1047,  /* the "for" box, milliseconds */
    CONFIG_ID_FORCEEVERY = 1048, /* the "Every" box, seconds */
    CONFIG_ID_FORCERAIN = 1049
};

/* The boxes whose click writes one flag of the record: the thirteen data
   groups (three of them never shown) and the rain box. */
struct config_flag_box_ref {
    int id;
    uint32_t settings_record::*field;
    bool shown;
};
static const config_flag_box_ref config_flag_box_refs[] = {
    {CONFIG_ID_POSITION, &settings_record::Position, true},
    {CONFIG_ID_ALLMETEO, &settings_record::AllMeteo, true},
    {CONFIG_ID_LANDINGLIGHTS, &settings_record::LandingLights, true},
    {CONFIG_ID_FREQUENCIES, &settings_record::Frequencies, false},
    {CONFIG_ID_AUTOPILOT, &settings_record::Autopilot, false},
    {CONFIG_ID_ENGINE1, &settings_record::Engine1, true},
    {CONFIG_ID_CLOUDS, &settings_record::Clouds, true},
    {CONFIG_ID_TIME, &settings_record::Time, true},
    {CONFIG_ID_CONTROLSURFACES, &settings_record::ControlSurfaces, true},
    {CONFIG_ID_SPEEDS, &settings_record::Speeds, false},
    {CONFIG_ID_ENGINE2, &settings_record::Engine2, true},
    {CONFIG_ID_ENGINE4, &settings_record::Engine4, true},
    {CONFIG_ID_ENGINE3, &settings_record::Engine3, true},
    {CONFIG_ID_FORCERAIN, &settings_record::ForceRain, true},
};

/* The nine controls the enabled rule governs, in its row order: Update rate,
   Blocking mode, Autostart, the two follow-me buttons, the force box with
   its two edit boxes, the rain box. */
static const int config_governed_refs[9] = {
    CONFIG_ID_INTERVAL,    CONFIG_ID_BLOCKING,   CONFIG_ID_AUTOSTART,
    CONFIG_ID_USESLEW,     CONFIG_ID_USEPAUSE,   CONFIG_ID_FORCEUPDATE,
    CONFIG_ID_FORCEEVERY,  CONFIG_ID_FORCERATE,  CONFIG_ID_FORCERAIN};

/* The controls the dialog never shows. */
static const int config_never_shown_refs[4] = {CONFIG_ID_FREQUENCIES, CONFIG_ID_AUTOPILOT,
                                               CONFIG_ID_SPEEDS, CONFIG_ID_AUTOSTART};

#endif
