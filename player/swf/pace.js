// What a still movie costs: the runtime runs every display frame, redraws its
// whole stage for every movie frame, polls for gamepads and keeps an audio
// context running. None of that may change what a movie shows or plays.
// The pace of the runtime's loop, which the page's other scripts tell of
// what they see (input, drawing, the movie's frame rate, audio to prepare).
const OrvanePace = { wake: function () {}, drawn: function () {}, frameRate: function () {}, prepareAudio: function () {} };
(function () {
  'use strict';
  // The runtime's loop runs on a timer rather than on display frames: each
  // display frame asked for costs the engine a frame of its own (main thread,
  // compositor, the client's view) even when nothing is drawn. Movie frames
  // still run by the runtime's own clock.
  var FrameMs = 1000 / 60;
  // While the stage stays the same the loop runs a few movie frames a turn
  // instead of one: the movie's frames, timers and scripts keep their own
  // clock (the runtime runs what fell due since its last turn), and only the
  // drawing of an unchanged stage is saved. A changed stage, input or a call
  // from the client brings the full rate back at once.
  // The runtime runs at most 5 movie frames a turn, and fires a repeating
  // timer about ten times a turn at most (a 10 ms timer lost a fifth of its
  // events with 133 ms turns): a still turn stays within both. What it saves
  // is the runtime's drawing of its whole stage, about 6 ms for the demo
  // table, now once a turn instead of once a movie frame.
  var FramesPerStillTurn = 4;
  var StillAfterMs = 250;
  var MaxStillTurnMs = 100;
  var stillTurnMs = FramesPerStillTurn * 1000 / 60;
  var unchangedSince = performance.now();
  var still = false;
  var turns = new Map();        // id -> { callback, timer }
  var nextId = 1;
  function turnMs() { return still ? stillTurnMs : FrameMs; }
  function run(id) {
    var turn = turns.get(id);
    if (!turn) return;
    turns.delete(id);
    turn.callback(performance.now());
  }
  window.requestAnimationFrame = function (callback) {
    var id = nextId++;
    turns.set(id, { callback: callback, timer: setTimeout(function () { run(id); }, turnMs()) });
    return id;
  };
  window.cancelAnimationFrame = function (id) {
    var turn = turns.get(id);
    if (turn) clearTimeout(turn.timer);
    turns.delete(id);
  };
  function wake() {
    unchangedSince = performance.now();
    if (!still) return;
    still = false;
    turns.forEach(function (turn, id) {
      clearTimeout(turn.timer);
      turn.timer = setTimeout(function () { run(id); }, 0);
    });
  }
  OrvanePace.wake = wake;
  // The stage told whether a drawn frame changed it.
  OrvanePace.drawn = function (changed) {
    if (changed) { wake(); return; }
    if (!still && performance.now() - unchangedSince >= StillAfterMs) still = true;
  };
  // The movie's own frame rate, once known: a still turn spans a few of its frames.
  OrvanePace.frameRate = function (rate) {
    if (!(rate > 0)) return;
    stillTurnMs = Math.max(FrameMs, Math.min(MaxStillTurnMs, FramesPerStillTurn * 1000 / rate));
  };
  ['pointerdown', 'pointerup', 'pointermove', 'wheel', 'keydown', 'keyup', 'focus', 'resize'].forEach(function (type) {
    window.addEventListener(type, wake, true);
  });
  // Asked for every frame, gamepads keep a polling thread busy in the client.
  if (navigator.getGamepads) navigator.getGamepads = function () { return []; };
})();
