#pragma once
// The movie player control as the windows use it. A movie is an HTML document
// (whatever its file name) that talks to the client through two globals:
// fscommand(command, args) and ExternalInterface.addCallback(name, fn).
#include <QString>
#include <functional>
#include <stdexcept>

// Raised by CallFunction when the call cannot reach the movie.
class MovieCallError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class IMoviePlayer {
  public:
    virtual ~IMoviePlayer() = default;

    // Full path of a movie file; an empty text unloads the movie.
    virtual void SetMovie(const QString& path) = 0;
    virtual QString Movie() const = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;

    // Calls a function the movie registered, given the XML invoke request
    // (<invoke name="f" returntype="xml"><arguments><string>…</string></arguments></invoke>).
    // Throws MovieCallError when no movie is loaded, the text is not an invoke,
    // or no callback of that name is registered. The answer is not returned.
    virtual void CallFunction(const QString& xml) = 0;

    // The FSCommand event: one call per command the movie sends, on the main
    // thread, in the order sent. A failure thrown by the handler goes to the
    // FailureHook, not back into the movie.
    std::function<void(const QString& command, const QString& args)> OnFSCommand;
};
