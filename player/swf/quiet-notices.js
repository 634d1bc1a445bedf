(function () {
  'use strict';
  // The runtime puts notices of its own over the movie: on a renderer that
  // draws in software (WebGL on a software driver) a box asking to turn on
  // hardware acceleration opens at the pointer's first visit. The movie
  // draws as well as the machine lets it; the player sees the movie, not the
  // notice.
  var Hidden = '#hardware-acceleration-modal { display: none !important; }';
  window.OrvaneNotices = Object.freeze({
    quiet: function (player) {
      var root = player && player.shadowRoot;
      if (!root) return;
      var style = document.createElement('style');
      style.textContent = Hidden;
      root.appendChild(style);
    }
  });
})();
