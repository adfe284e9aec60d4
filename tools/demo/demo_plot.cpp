// The demo's picture: the tracks of the server and every client laid over
// each other, and each client's lag over time, drawn by gnuplot into a PNG;
// with --smoothing a third panel: each client's error over time, smoothed
// and unsmoothed.
#include "tools/demo/demo.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* errors.dat: one block per client (gnuplot's "index" i - 1). */
static bool write_errors(const std::string &path, const std::vector<demo_host> &hosts,
                         const error_series &errors)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    for (size_t i = 1; i < hosts.size(); i++) {
        fprintf(f, "# %s (%s): t error_m\n", hosts[i].name.c_str(),
                hosts[i].smoothed ? "smoothed" : "unsmoothed");
        // errors may hold fewer entries than hosts. The check stops a read past its end, and such
        // a client keeps its heading line but gets no points.
        if (i < errors.size())
            for (const error_point &p : errors[i])
                fprintf(f, "%.3f %.3f\n", p.t_s, p.metres);
        fprintf(f, "\n\n");
    }
    fclose(f);
    return true;
}

/* The third panel: smoothed clients in blues, unsmoothed in reds. */
static void plot_errors(FILE *f, const std::string &data, const std::vector<demo_host> &hosts)
{
    fprintf(f, "set title 'Error against the server at the same instant (samplers, every 20 ms)'\n");
    fprintf(f, "set xlabel 'seconds after the first cycle'\nset ylabel 'error (m)'\nset yrange [0:*]\n");
    fprintf(f, "set key outside bottom center horizontal\n");
    static const char *blues[] = {"#1f4e9c", "#3d85c6", "#6fa8dc", "#0b5394"};
    static const char *reds[] = {"#cc0000", "#e06666", "#990000", "#f4a582"};
    // Each family counts its own shades, so clients that are smoothed, unsmoothed, smoothed get
    // blues[0], reds[0], blues[1]. A fifth client of one family starts again at the first shade.
    int nb = 0, nr = 0;
    for (size_t i = 1; i < hosts.size(); i++) {
        const char *colour = hosts[i].smoothed ? blues[nb++ % 4] : reds[nr++ % 4];
        fprintf(f, "%s '%s' index %zu using 1:2 with lines lw 1 lc rgb '%s' title '%s (%s)'",
                i == 1 ? "plot" : ",", data.c_str(), i - 1, colour, hosts[i].name.c_str(),
                hosts[i].smoothed ? "smoothed" : "unsmoothed");
    }
    // With the server alone the loop writes no plot command, so a bare zero line fills the panel.
    if (hosts.size() == 1)
        fprintf(f, "plot 0 notitle");
    fprintf(f, "\n");
}

// Writes the data files and a gnuplot script into o.out, runs gnuplot and returns the PNG's path.
// Returns an empty string if samples.dat or plot.gp can't be opened or gnuplot fails. hosts[0]
// must be the server; a null errors leaves out the third panel.
std::string plot_write(const demo_options &o, const std::vector<demo_host> &hosts,
                       const std::vector<demo_sample> &log, double first_cycle_s,
                       const error_series *errors)
{
    std::string data = o.out + "/samples.dat";
    FILE *f = fopen(data.c_str(), "w");
    if (!f)
        return "";
    /* Tracks in metres east and north of the server's first sample, so that
       the circuit is drawn round. One block per host, separated by two blank
       lines (gnuplot's "index"). */
    double lat0 = log.empty() ? 0 : log[0].pos.lat, lon0 = log.empty() ? 0 : log[0].pos.lon;
    const double m_per_deg_lat = 111132.0;
    // A degree of longitude shrinks with the cosine of latitude: at 60 degrees it is about 55660
    // m. One factor serves the whole track.
    double m_per_deg_lon = 111320.0 * cos(lat0 * M_PI / 180.0);
    for (size_t i = 0; i < hosts.size(); i++) {
        // The plot commands below pick columns by position, counted from 1: 1 is t, 6 lag_ms, 7
        // and 8 east and north. A change of order here must be made there too.
        fprintf(f, "# %s: t lat lon alt dist_m lag_ms east_m north_m\n", hosts[i].name.c_str());
        for (const demo_sample &s : log)
            if (s.host == (int)i)
                fprintf(f, "%.3f %.7f %.7f %.2f %.3f %.1f %.1f %.1f\n", s.t, s.pos.lat, s.pos.lon,
                        s.pos.alt, s.dist_m, s.lag_ms, (s.pos.lon - lon0) * m_per_deg_lon,
                        (s.pos.lat - lat0) * m_per_deg_lat);
        fprintf(f, "\n\n");
    }
    fclose(f);

    std::string error_data = o.out + "/errors.dat";
    // The null test comes first, so *errors is read only when present. If errors.dat can't be
    // opened, the picture falls back to two panels.
    bool error_panel = errors && write_errors(error_data, hosts, *errors);
    std::string png = o.out + "/skyweave-demo.png";
    std::string gp = o.out + "/plot.gp";
    f = fopen(gp.c_str(), "w");
    if (!f)
        return "";
    // Each panel gets 700 pixels of width; noenhanced prints an underscore in a host name as it
    // is.
    fprintf(f, "set terminal pngcairo size %d,650 noenhanced\n", error_panel ? 2100 : 1400);
    fprintf(f, "set output '%s'\n", png.c_str());
    fprintf(f, "set multiplot layout 1,%d title 'Skyweave: %d clients following one server%s'\n",
            error_panel ? 3 : 2, (int)hosts.size() - 1, error_panel ? ", the server stamping" : "");
    fprintf(f, "set title 'Tracks (clients as points over the server line)'\n");
    fprintf(f, "set xlabel 'metres east'\nset ylabel 'metres north'\nset key outside bottom center horizontal\n");
    // Equal scales on both axes, so a metre east is as long as a metre north.
    fprintf(f, "set size ratio -1\n");
    fprintf(f, "plot '%s' index 0 using 7:8 with lines lw 3 lc rgb 'black' title 'server'", data.c_str());
    // The empty file name reuses samples.dat. Samples before the first cycle become NaN, which
    // gnuplot doesn't draw.
    for (size_t i = 1; i < hosts.size(); i++)
        fprintf(f, ", '' index %zu using 7:($1 >= %g ? $8 : NaN) with points pt %zu ps 1 title '%s'",
                i, first_cycle_s, i % 10 + 1, hosts[i].name.c_str());
    // Settings carry over between panels, so the equal scaling must be lifted before the lag plot.
    fprintf(f, "\nset size noratio\n");
    fprintf(f, "set title 'Lag behind the server, after the first cycle'\n");
    fprintf(f, "set xlabel 'seconds after Start'\nset ylabel 'lag (ms)'\nset yrange [0:*]\n");
    fprintf(f, "set key outside bottom center horizontal\n");
    for (size_t i = 1; i < hosts.size(); i++)
        fprintf(f, "%s '%s' index %zu using 1:($1 >= %g ? $6 : NaN) with linespoints title '%s'",
                i == 1 ? "plot" : ",", data.c_str(), i, first_cycle_s, hosts[i].name.c_str());
    if (hosts.size() == 1)
        fprintf(f, "plot 0 notitle");
    fprintf(f, "\n");
    if (error_panel)
        plot_errors(f, error_data, hosts);
    fprintf(f, "unset multiplot\n");
    // Closing flushes the script, which gnuplot opens by path below.
    fclose(f);

    std::string cmd = "gnuplot '" + gp + "' 2>'" + o.out + "/gnuplot.err'";
    if (system(cmd.c_str()) != 0)
        return "";
    return png;
}
