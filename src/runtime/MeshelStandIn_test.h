// Test-only: a stand-in for the web-service gateway, a small Python
// http.server handler run with a folder as its argument. It prints its
// loopback port, appends every request path to the folder's "requests" and
// answers login requests with the file "login", all others with "write".
#pragma once

inline constexpr const char *kStandInService = R"(
import http.server, os, sys
folder = sys.argv[1]
class Service(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        with open(os.path.join(folder, 'requests'), 'a') as f:
            f.write(self.path + '\n')
        name = 'login' if self.path.startswith('/services/user.ks/login?') else 'write'
        try:
            with open(os.path.join(folder, name), 'rb') as f:
                body = f.read()
        except OSError:
            body = b''
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Service)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
