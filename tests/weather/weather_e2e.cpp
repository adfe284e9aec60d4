// The weather end-to-end tests' server weather and client look (see
// weather_e2e.h).
#include "tests/weather/weather_e2e.h"

#include "tests/support/weather_areas.h"

namespace {

fleet_settings with_weather(fleet_settings s, const std::string &refresh)
{
    s.groups = {{"Position", "1"}, {"LandingLights", "0"}, {"Clouds", "1"}, {"AllMeteo", "1"}};
    if (!refresh.empty())
        fleet_set(&s, "WeatherRefresh", refresh);
    return s;
}

} // namespace

fleet_settings weather_server(uint16_t socket_id, const std::string &refresh)
{
    return with_weather(fleet_server(socket_id), refresh);
}

fleet_settings weather_client(uint16_t socket_id, const std::string &refresh)
{
    return with_weather(fleet_client(socket_id), refresh);
}

int weather_change(fleet_host *server, unsigned round)
{
    for (unsigned a = 0; a < WEATHER_AREA_COUNT; a++) {
        std::vector<unsigned char> b(weather_areas[a].size);
        for (uint32_t i = 0; i < weather_areas[a].size; i++)
            b[i] = (unsigned char)(1 + (a * 37 + round * 101 + i * 7) % 255);
        if (a == 0) {
            // the cloud layers: none counted, so that no rain check finds rain
            b[2] = 0xFF;
            b[3] = 0xFF;
        }
        if (!fleet_ipc_write(server, weather_areas[a].server_read, b))
            return 0;
    }
    std::string answer;
    return harness_host_command(&server->host, "weather raise", &answer);
}

std::string weather_differs(fleet_host *server, fleet_host *client)
{
    std::string differs;
    for (const weather_area &a : weather_areas) {
        std::vector<unsigned char> want, got;
        if (!fleet_ipc_read(server, a.server_read, a.size, &want) ||
            !fleet_ipc_read(client, a.client_write, a.size, &got) || want != got)
            differs += std::string(differs.empty() ? "" : " ") + a.name;
    }
    return differs;
}

double weather_wait_equal(fleet_host *server, const std::vector<fleet_host *> &clients,
                          int timeout_ms, std::string *differs)
{
    double t0 = harness_clock_ms();
    for (;;) {
        differs->clear();
        for (fleet_host *c : clients) {
            std::string d = weather_differs(server, c);
            if (!d.empty())
                *differs += (differs->empty() ? "" : "; ") + c->name + ": " + d;
        }
        double took = harness_clock_ms() - t0;
        if (differs->empty())
            return took;
        if (took > timeout_ms)
            return -1;
        harness_sleep_ms(100);
    }
}

int64_t weather_ipc_count(fleet_host *h)
{
    std::string answer;
    if (!harness_host_command(&h->host, "ipc count", &answer))
        return -1;
    return harness_field_number(answer, "count", -1);
}
