// Nothing is charged: the button only confirms the choice on the page.
(function () {
  'use strict';
  var form = document.getElementById('recharge-form');
  var result = document.getElementById('recharge-result');
  var account = document.getElementById('recharge-account');

  function checked(name) {
    var inputs = form.elements[name];
    for (var i = 0; i < inputs.length; i++) {
      if (inputs[i].checked) return inputs[i];
    }
    return null;
  }

  function confirmChoice() {
    var who = account.value.replace(/^\s+|\s+$/g, '');
    if (!who) {
      result.style.color = 'var(--danger)';
      result.textContent = '请输入充值账号。';
      account.focus();
      return;
    }
    var amount = checked('amount');
    var way = checked('payway');
    var wayName = way ? way.parentNode.querySelector('b').textContent : '';
    result.style.color = '';
    result.textContent = '演示：为 ' + who + ' 充值 ¥' + (amount ? amount.value : '?') +
      '（' + wayName + '）。本地演示平台不会产生任何真实交易。';
  }

  // Pressing Enter in the account field would otherwise submit the form and
  // replace the page's address.
  form.addEventListener('submit', function (e) { e.preventDefault(); confirmChoice(); });
  document.getElementById('recharge-submit').addEventListener('click', confirmChoice);
}());
