(function () {
  'use strict';
  // The movie lies at the top of its folder, which is the root of this origin.
  var query = new URLSearchParams(location.search);
  var movie = new URL('/' + encodeURIComponent(query.get('movie') || ''), location.href).href;
  var config = {
    publicPath: new URL('/.orvane/runtime/', location.href).href,
    // Relative addresses of the movie resolve in the movie's folder, not in
    // the folder of this page.
    base: new URL('/', location.href).href,
    polyfills: false,
    autoplay: 'on',
    unmuteOverlay: 'hidden',
    splashScreen: false,
    contextMenu: 'off',
    menu: false,
    allowFullscreen: false,
    openUrlMode: 'deny',
    allowNetworking: 'all',
    allowScriptAccess: true,
    upgradeToHttps: false,
    warnOnUnsupportedContent: false,
    showSwfDownload: false,
    scale: 'showAll',
    forceScale: true,
    forceAlign: true,
    salign: '',
    letterbox: 'off',
    quality: 'high',
    // No renderer is forced: the runtime takes its GPU renderers where the
    // engine offers WebGL (filters, blend modes), and the canvas renderer
    // where it does not. Its notice about software drawing is hidden
    // (quiet-notices.js), not the renderer.
    // XMLSocket and Socket reach only the endpoints the site allows, through
    // the client's bridge (sockets.js); any other host and port fails to connect.
    socketProxy: OrvaneSockets.proxies,
    logLevel: 'error'
  };
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = config;
  var player = window.RufflePlayer.newest().createPlayer();
  player.id = 'movie';

  // The runtime announces a callback the movie registered by defining a
  // method of that name on its element; the client learns it from here.
  var define = Object.defineProperty;
  Object.defineProperty = function (target, name, descriptor) {
    var result = define.apply(this, arguments);
    if (target === player && descriptor && typeof descriptor.value === 'function') {
      var key = String(name);
      ExternalInterface.addCallback(key, function () {
        OrvanePace.wake();
        return player[key].apply(player, arguments);
      });
    }
    return result;
  };

  var failed = false;
  function fail() {
    // A movie the runtime cannot play shows nothing: no error screen, no links.
    failed = true;
    player.style.visibility = 'hidden';
    try { player.suspend(); } catch (e) {}
  }
  player.onFSCommand = function (command, args) {
    if (!failed) fscommand(command, args);
    return true;
  };
  player.addEventListener('loadedmetadata', function () {
    try { OrvanePace.frameRate(player.metadata.frameRate); } catch (e) {}
    if (!failed) player.style.visibility = 'visible';
  });
  // The client stops a movie by freezing its page. The runtime would run the
  // time it missed on resume (its timers catching up); paused, it does not.
  document.addEventListener('freeze', function () {
    try { player.ruffle().pause(); } catch (e) {}
  });
  document.addEventListener('resume', function () {
    if (failed) return;
    OrvanePace.wake();
    try { player.ruffle().play(); } catch (e) {}
  });
  OrvaneNotices.quiet(player);
  document.body.appendChild(player);
  if (player.shadowRoot) {
    new MutationObserver(function () {
      if (!failed && player.shadowRoot.getElementById('panic')) fail();
    }).observe(player.shadowRoot, { childList: true, subtree: true });
  }
  var loading = player.ruffle().load({ url: movie });
  if (loading && loading.catch) loading.catch(fail);
})();
