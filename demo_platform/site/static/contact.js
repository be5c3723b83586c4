// Messages stay on the page; the reply is canned.
(function () {
  'use strict';
  var log = document.getElementById('chat-log');
  var form = document.getElementById('chat-form');
  var input = document.getElementById('chat-input');
  var agent = document.getElementById('contact-title').textContent;

  function add(who, text, cls) {
    var item = document.createElement('li');
    var name = document.createElement('span');
    item.className = 'msg ' + cls;
    name.className = 'who';
    name.textContent = who;
    item.appendChild(name);
    item.appendChild(document.createTextNode(text));
    log.appendChild(item);
    log.scrollTop = log.scrollHeight;
  }

  form.addEventListener('submit', function (e) {
    e.preventDefault();
    var text = input.value.replace(/^\s+|\s+$/g, '');
    if (!text) return;
    input.value = '';
    add('我', text, 'msg-user');
    window.setTimeout(function () {
      add(agent, '（演示）已收到您的消息，客服会尽快处理。', 'msg-agent');
    }, 600);
  });
}());
