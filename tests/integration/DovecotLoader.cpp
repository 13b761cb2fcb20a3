// Fills the Dovecot of scripts/dovecot-test-server with the test mailbox;
// run once by the CTest fixture that starts the server.
#include "DovecotMailbox.h"

#include "platform/Error.h"
#include "support/imap/TestCertificateAuthority.h"

#include <iostream>

int main(int argc, char** argv)
{
    using namespace velmora::testing;
    if (argc != 2) {
        std::cerr << "usage: velmora_dovecot_loader DIR\n";
        return 2;
    }
    try {
        DovecotServer server = DovecotServer::at(argv[1]);
        TestCertificateAuthority::trustAlso({server.certificateAuthority()});
        velmora::IMAPSession session("127.0.0.1", server.port);
        session.connected().login(server.user, server.password);
        loadMailbox(session);
    } catch (const std::exception& error) {
        std::cerr << "loading the test mailbox failed: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
