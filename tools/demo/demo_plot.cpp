// The demo's picture: the tracks of the server and every client laid over
// each other, and each client's lag over time, drawn by gnuplot into a PNG.
#include "tools/demo/demo.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

std::string plot_write(const demo_options &o, const std::vector<demo_host> &hosts,
                       const std::vector<demo_sample> &log, double first_cycle_s)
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
    double m_per_deg_lon = 111320.0 * cos(lat0 * M_PI / 180.0);
    for (size_t i = 0; i < hosts.size(); i++) {
        fprintf(f, "# %s: t lat lon alt dist_m lag_ms east_m north_m\n", hosts[i].name.c_str());
        for (const demo_sample &s : log)
            if (s.host == (int)i)
                fprintf(f, "%.3f %.7f %.7f %.2f %.3f %.1f %.1f %.1f\n", s.t, s.pos.lat, s.pos.lon,
                        s.pos.alt, s.dist_m, s.lag_ms, (s.pos.lon - lon0) * m_per_deg_lon,
                        (s.pos.lat - lat0) * m_per_deg_lat);
        fprintf(f, "\n\n");
    }
    fclose(f);

    std::string png = o.out + "/skyweave-demo.png";
    std::string gp = o.out + "/plot.gp";
    f = fopen(gp.c_str(), "w");
    if (!f)
        return "";
    fprintf(f, "set terminal pngcairo size 1400,650 noenhanced\n");
    fprintf(f, "set output '%s'\n", png.c_str());
    fprintf(f, "set multiplot layout 1,2 title 'Skyweave: %d clients following one server'\n",
            (int)hosts.size() - 1);
    fprintf(f, "set title 'Tracks (clients as points over the server line)'\n");
    fprintf(f, "set xlabel 'metres east'\nset ylabel 'metres north'\nset key outside bottom center horizontal\n");
    fprintf(f, "set size ratio -1\n");
    fprintf(f, "plot '%s' index 0 using 7:8 with lines lw 3 lc rgb 'black' title 'server'", data.c_str());
    for (size_t i = 1; i < hosts.size(); i++)
        fprintf(f, ", '' index %zu using 7:($1 >= %g ? $8 : NaN) with points pt %zu ps 1 title '%s'",
                i, first_cycle_s, i % 10 + 1, hosts[i].name.c_str());
    fprintf(f, "\nset size noratio\n");
    fprintf(f, "set title 'Lag behind the server, after the first cycle'\n");
    fprintf(f, "set xlabel 'seconds after Start'\nset ylabel 'lag (ms)'\nset yrange [0:*]\n");
    fprintf(f, "set key outside bottom center horizontal\n");
    for (size_t i = 1; i < hosts.size(); i++)
        fprintf(f, "%s '%s' index %zu using 1:($1 >= %g ? $6 : NaN) with linespoints title '%s'",
                i == 1 ? "plot" : ",", data.c_str(), i, first_cycle_s, hosts[i].name.c_str());
    if (hosts.size() == 1)
        fprintf(f, "plot 0 notitle");
    fprintf(f, "\nunset multiplot\n");
    fclose(f);

    std::string cmd = "gnuplot '" + gp + "' 2>'" + o.out + "/gnuplot.err'";
    if (system(cmd.c_str()) != 0)
        return "";
    return png;
}
