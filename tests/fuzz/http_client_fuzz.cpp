// What a server answers the shared HTTP client: status line, headers (Location, Content-Length,
// Transfer-Encoding) and body, with every redirect followed back to the same scripted answer.
// The first octet chooses the method; the rest is the raw answer.
#include <dlfcn.h>
#include <netdb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "tests/fuzz/loopback.h"

// Redirects may name any host: only this computer is resolved, so the target never asks a
// name server and stays as fast for a made-up name as for 127.0.0.1.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    addrinfo numeric{};
    if (hints) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (node && std::strcmp(node, "localhost") == 0) node = "127.0.0.1";
    return real(node, service, &numeric, result);
}

namespace {

remdex::fuzzing::ScriptedServer& server() {
    static remdex::fuzzing::ScriptedServer instance;
    return instance;
}

remdex::HttpClient& client() {
    static remdex::HttpClient instance(remdex::HttpOptions{.user_agent = "Remdex/fuzz",
                                                           .connect_timeout = std::chrono::seconds(2),
                                                           .read_timeout = std::chrono::seconds(2)});
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const methods[] = {"GET", "PUT", "POST", "DELETE"};
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace remdex;

    (void)url_allowed(answer);
    server().answer_with(std::string(answer));
    HttpRequest request;
    request.method = methods[data[0] % 4];
    request.url = "http://127.0.0.1:" + std::to_string(server().port()) + "/api/apps/remdex/calendar/t";
    request.headers = {{"X-Calendar-Key", "k"}};
    request.body = "BEGIN:VCALENDAR";
    request.time_limit = std::chrono::milliseconds(3000);
    std::uint64_t streamed = 0;
    if (data[0] & 4) request.on_data = [&](std::string_view chunk) {
        streamed += chunk.size();
        return streamed < 1 << 20;
    };
    auto response = client().send(request);
    if (response) {
        if (response->status >= 400) std::abort();
        if (request.on_data && !response->body.empty()) std::abort();
    } else if (response.error().kind == HttpFailure::Kind::status && response.error().status < 400) {
        std::abort();
    }
    return 0;
}
