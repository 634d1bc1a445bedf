#pragma once
// Which pages get the socket bridge: only the SWF movies the player
// publishes, each for as long as it is published. The bridge starts with the
// first SWF movie of a site that allows any socket endpoint and serves every
// SWF movie after it; HTML movies, report pages and any other page never
// learn its address or its secret, and their origins are never granted.
#include "settings/SocketEndpoints.h"

#include <QJsonArray>
#include <QString>
#include <vector>

namespace moviesockets {

// The endpoints the site's settings list; the program sets them at its
// start, before the first SWF movie (without them no socket is reached).
void SetEndpoints(std::vector<settings::SocketEndpoint> endpoints);

// The runtime's proxy list for the SWF page of this origin, which the
// bridge lets through from now on; empty when the site allows no endpoint
// or the bridge could not listen.
QJsonArray Grant(const QString& origin);
void Revoke(const QString& origin);

// text without the bridge's secret (unchanged while no bridge runs): for
// everything of a movie's page that the client prints.
QString Redacted(const QString& text);

} // namespace moviesockets
