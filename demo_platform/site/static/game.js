// 摘星试炼: a small self-contained game so the game window has something
// live to show. Written in plain ES5 so older embedded engines run it too.
(function () {
  'use strict';

  var canvas = document.getElementById('game-canvas');
  var ctx = canvas.getContext('2d');
  var scoreEl = document.getElementById('score');
  var livesEl = document.getElementById('lives');
  var bestEl = document.getElementById('best');
  var overlay = document.getElementById('overlay');
  var overlayTitle = document.getElementById('overlay-title');
  var overlayText = document.getElementById('overlay-text');

  var LIVES = 5;
  var KINDS = [
    { name: 'star', weight: 76, points: 1, radius: 12, speed: 1.0, color: '#ffd965', glow: 'rgba(255, 217, 101, 0.9)' },
    { name: 'crystal', weight: 8, points: 5, radius: 10, speed: 1.3, color: '#86ecff', glow: 'rgba(134, 236, 255, 0.9)' },
    { name: 'meteor', weight: 16, points: 0, radius: 13, speed: 1.15, color: '#ff6b4a', glow: 'rgba(255, 107, 74, 0.9)' }
  ];

  var width = 0, height = 0;
  var sky = [];
  var items = [];
  var sparks = [];
  var state = 'ready';
  var score = 0, lives = LIVES, best = loadBest();
  var elapsed = 0, spawnIn = 0, hurtFlash = 0;
  var keys = { left: false, right: false };
  var catcher = { x: 0, width: 120, target: null };
  var last = 0;

  function loadBest() {
    // Storage can be disabled or throw in embedded browsers.
    try { return parseInt(window.localStorage.getItem('lmdr-best'), 10) || 0; } catch (e) { return 0; }
  }

  function saveBest() {
    try { window.localStorage.setItem('lmdr-best', String(best)); } catch (e) { /* not kept */ }
  }

  function resize() {
    var ratio = window.devicePixelRatio || 1;
    width = Math.max(1, window.innerWidth);
    height = Math.max(1, window.innerHeight);
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    catcher.width = Math.max(80, Math.min(170, width * 0.12));
    catcher.x = clamp(catcher.x || width / 2, catcher.width / 2, width - catcher.width / 2);
    sky = [];
    var count = Math.round(width * height / 7000);
    for (var i = 0; i < count; i++) {
      sky.push({ x: Math.random() * width, y: Math.random() * height,
                 r: Math.random() * 1.2 + 0.3, phase: Math.random() * 6.283 });
    }
  }

  function clamp(value, low, high) {
    return Math.max(low, Math.min(high, value));
  }

  function catcherTop() {
    return height - 46;
  }

  function updateHud() {
    scoreEl.textContent = String(score);
    livesEl.textContent = String(lives);
    bestEl.textContent = String(best);
  }

  function start() {
    score = 0;
    lives = LIVES;
    elapsed = 0;
    spawnIn = 0.4;
    items = [];
    sparks = [];
    state = 'playing';
    overlay.className = 'hidden';
    updateHud();
  }

  function gameOver() {
    state = 'over';
    if (score > best) {
      best = score;
      saveBest();
    }
    updateHud();
    overlayTitle.textContent = '试炼结束';
    overlayText.textContent = '本局得分 ' + score + '，最高 ' + best + '。';
    overlay.className = '';
  }

  function pickKind() {
    var total = 0, i;
    for (i = 0; i < KINDS.length; i++) total += KINDS[i].weight;
    var roll = Math.random() * total;
    for (i = 0; i < KINDS.length; i++) {
      roll -= KINDS[i].weight;
      if (roll < 0) return KINDS[i];
    }
    return KINDS[0];
  }

  function spawn() {
    var kind = pickKind();
    var fall = height * (0.28 + Math.min(elapsed, 120) * 0.004) * kind.speed;
    items.push({ kind: kind, x: kind.radius + Math.random() * (width - 2 * kind.radius),
                 y: -kind.radius, vy: fall, spin: Math.random() * 6.283 });
  }

  function burst(x, y, color, count) {
    for (var i = 0; i < count; i++) {
      var angle = Math.random() * 6.283, speed = 60 + Math.random() * 160;
      sparks.push({ x: x, y: y, vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed - 60,
                    life: 0.6 + Math.random() * 0.4, color: color });
    }
  }

  function hurt() {
    lives -= 1;
    hurtFlash = 0.3;
    updateHud();
    if (lives <= 0) gameOver();
  }

  function update(dt) {
    var i;
    for (i = sparks.length - 1; i >= 0; i--) {
      var s = sparks[i];
      s.life -= dt;
      s.x += s.vx * dt;
      s.y += s.vy * dt;
      s.vy += 240 * dt;
      if (s.life <= 0) sparks.splice(i, 1);
    }
    hurtFlash = Math.max(0, hurtFlash - dt);
    if (state !== 'playing') return;

    elapsed += dt;
    var step = width * 1.1 * dt;
    if (keys.left) { catcher.x -= step; catcher.target = null; }
    if (keys.right) { catcher.x += step; catcher.target = null; }
    if (catcher.target !== null) catcher.x += (catcher.target - catcher.x) * Math.min(1, dt * 18);
    catcher.x = clamp(catcher.x, catcher.width / 2, width - catcher.width / 2);

    spawnIn -= dt;
    if (spawnIn <= 0) {
      spawn();
      spawnIn = Math.max(0.25, 0.85 - elapsed * 0.008) * (0.6 + Math.random() * 0.8);
    }

    var top = catcherTop();
    for (i = items.length - 1; i >= 0 && state === 'playing'; i--) {
      var item = items[i];
      item.y += item.vy * dt;
      item.spin += dt * 2;
      var r = item.kind.radius;
      if (item.y + r >= top && item.y - r <= top + 16 &&
          Math.abs(item.x - catcher.x) <= catcher.width / 2 + r * 0.4) {
        items.splice(i, 1);
        if (item.kind.name === 'meteor') {
          burst(item.x, top, item.kind.color, 26);
          hurt();
        } else {
          score += item.kind.points;
          if (score > best) best = score;
          burst(item.x, top, item.kind.color, item.kind.points > 1 ? 24 : 10);
          updateHud();
        }
      } else if (item.y - r > height) {
        items.splice(i, 1);
        if (item.kind.name === 'star') hurt();
      }
    }
  }

  function starPath(x, y, outer, inner, turn) {
    ctx.beginPath();
    for (var i = 0; i < 10; i++) {
      var radius = i % 2 ? inner : outer;
      var angle = turn + i * Math.PI / 5 - Math.PI / 2;
      ctx.lineTo(x + Math.cos(angle) * radius, y + Math.sin(angle) * radius);
    }
    ctx.closePath();
  }

  function drawItem(item) {
    var k = item.kind, r = k.radius;
    ctx.save();
    ctx.shadowColor = k.glow;
    ctx.shadowBlur = 16;
    ctx.fillStyle = k.color;
    if (k.name === 'star') {
      starPath(item.x, item.y, r, r * 0.45, item.spin * 0.3);
      ctx.fill();
    } else if (k.name === 'crystal') {
      ctx.beginPath();
      ctx.moveTo(item.x, item.y - r * 1.3);
      ctx.lineTo(item.x + r * 0.8, item.y);
      ctx.lineTo(item.x, item.y + r * 1.3);
      ctx.lineTo(item.x - r * 0.8, item.y);
      ctx.closePath();
      ctx.fill();
    } else {
      var trail = ctx.createLinearGradient(item.x, item.y - r * 4, item.x, item.y);
      trail.addColorStop(0, 'rgba(255, 107, 74, 0)');
      trail.addColorStop(1, 'rgba(255, 140, 60, 0.55)');
      ctx.fillStyle = trail;
      ctx.beginPath();
      ctx.moveTo(item.x - r * 0.7, item.y);
      ctx.lineTo(item.x, item.y - r * 4);
      ctx.lineTo(item.x + r * 0.7, item.y);
      ctx.fill();
      ctx.fillStyle = k.color;
      ctx.beginPath();
      ctx.arc(item.x, item.y, r, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = '#7a2416';
      ctx.beginPath();
      ctx.arc(item.x - r * 0.3, item.y - r * 0.2, r * 0.3, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.restore();
  }

  function drawCatcher() {
    var top = catcherTop(), half = catcher.width / 2;
    ctx.save();
    ctx.shadowColor = 'rgba(230, 195, 92, 0.8)';
    ctx.shadowBlur = 18;
    var gold = ctx.createLinearGradient(0, top, 0, top + 18);
    gold.addColorStop(0, '#ffe9a0');
    gold.addColorStop(1, '#a77a24');
    ctx.fillStyle = gold;
    ctx.beginPath();
    ctx.moveTo(catcher.x - half, top);
    ctx.quadraticCurveTo(catcher.x, top + 34, catcher.x + half, top);
    ctx.quadraticCurveTo(catcher.x, top + 14, catcher.x - half, top);
    ctx.fill();
    ctx.restore();
  }

  function draw(now) {
    var bg = ctx.createLinearGradient(0, 0, 0, height);
    bg.addColorStop(0, '#120e2a');
    bg.addColorStop(0.6, '#0b0a18');
    bg.addColorStop(1, '#1c1426');
    ctx.fillStyle = bg;
    ctx.fillRect(0, 0, width, height);

    for (var i = 0; i < sky.length; i++) {
      var s = sky[i];
      ctx.globalAlpha = 0.35 + 0.35 * Math.sin(now * 1.5 + s.phase);
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(s.x, s.y, s.r, s.r);
    }
    ctx.globalAlpha = 1;

    ctx.fillStyle = 'rgba(230, 195, 92, 0.12)';
    ctx.fillRect(0, height - 10, width, 10);

    for (i = 0; i < items.length; i++) drawItem(items[i]);
    drawCatcher();

    for (i = 0; i < sparks.length; i++) {
      var p = sparks[i];
      ctx.globalAlpha = Math.max(0, Math.min(1, p.life));
      ctx.fillStyle = p.color;
      ctx.fillRect(p.x - 1.5, p.y - 1.5, 3, 3);
    }
    ctx.globalAlpha = 1;

    if (hurtFlash > 0) {
      ctx.fillStyle = 'rgba(255, 60, 40, ' + (hurtFlash * 0.8).toFixed(3) + ')';
      ctx.fillRect(0, 0, width, height);
    }
  }

  function frame(time) {
    // Capped so that a hidden or stalled window does not jump ahead on return.
    var dt = last ? Math.min((time - last) / 1000, 0.05) : 0;
    last = time;
    update(dt);
    draw(time / 1000);
    window.requestAnimationFrame(frame);
  }

  function pointerTo(clientX) {
    catcher.target = clientX;
  }

  function startIfIdle() {
    if (state !== 'playing') start();
  }

  window.addEventListener('resize', resize);
  window.addEventListener('mousemove', function (e) { pointerTo(e.clientX); });
  window.addEventListener('mousedown', function (e) {
    if (e.button === 0) startIfIdle();
  });
  window.addEventListener('touchstart', function (e) {
    if (e.touches.length) pointerTo(e.touches[0].clientX);
    startIfIdle();
  });
  window.addEventListener('touchmove', function (e) {
    if (e.touches.length) pointerTo(e.touches[0].clientX);
    e.preventDefault();
  }, { passive: false });
  window.addEventListener('keydown', function (e) {
    var key = e.key || '';
    if (key === 'ArrowLeft' || key === 'Left' || key === 'a' || key === 'A') keys.left = true;
    else if (key === 'ArrowRight' || key === 'Right' || key === 'd' || key === 'D') keys.right = true;
    else if (key === ' ' || key === 'Spacebar' || key === 'Enter') startIfIdle();
    else return;
    e.preventDefault();
  });
  window.addEventListener('keyup', function (e) {
    var key = e.key || '';
    if (key === 'ArrowLeft' || key === 'Left' || key === 'a' || key === 'A') keys.left = false;
    if (key === 'ArrowRight' || key === 'Right' || key === 'd' || key === 'D') keys.right = false;
  });
  window.addEventListener('blur', function () { keys.left = keys.right = false; });

  resize();
  updateHud();
  window.requestAnimationFrame(frame);
}());
