// Page script of the folder, document and start pages. Private "morvia:" links
// are navigations that the program's view intercepts and carries out.

var Loading_width = 0, Loading_height = 0, Loading_w = 0, Loading_h = 0;
var Loading_timer = null, Loading_hideTimer = null;
var IDEOGRAPHIC_SPACE = "\u3000";

$(document).ready(function () {
  // Link targets are not shown in the status text.
  $("a").bind("mouseover", function () { window.status = ""; return true; })
        .bind("focus", function () { window.status = ""; return true; });
});

function Loading_centre(el, w, h) {
  var doc = document.documentElement, body = document.body;
  var viewW = window.innerWidth || doc.clientWidth, viewH = window.innerHeight || doc.clientHeight;
  var scrollX = window.pageXOffset || doc.scrollLeft || body.scrollLeft;
  var scrollY = window.pageYOffset || doc.scrollTop || body.scrollTop;
  var left = w + 40 > viewW ? 5 : (viewW - w - 40) / 2;
  var top = h + 40 > viewH ? 5 : (viewH - h - 40) / 2;
  el.style.left = (scrollX + left) + "px";
  el.style.top = (scrollY + top) + "px";
}

// Opens the overlay box: it grows from 10 x 10 to width x height, then shows text.
function OpenDiv(width, height, text, autoHide) {
  var el = document.getElementById("Loading");
  if (!el) return;
  if (Loading_timer) { clearInterval(Loading_timer); Loading_timer = null; }
  if (Loading_hideTimer) { clearTimeout(Loading_hideTimer); Loading_hideTimer = null; }
  $(el).empty();
  Loading_width = Math.max(10, width);
  Loading_height = Math.max(10, height);
  Loading_w = 10;
  Loading_h = 10;
  el.style.width = "10px";
  el.style.height = "10px";
  Loading_centre(el, 10, 10);
  $(el).show();
  Loading_timer = setInterval(function () { OpenNow(text); }, 10);
  if (autoHide) Loading_hideTimer = setTimeout(HideDiv, 5000);
}

function OpenNow(text) {
  var el = document.getElementById("Loading");
  if (!el) return;
  Loading_w = Math.min(Loading_width, Loading_w + Loading_width / 10);
  Loading_h = Math.min(Loading_height, Loading_h + Loading_height / 10);
  el.style.width = Loading_w + "px";
  el.style.height = Loading_h + "px";
  Loading_centre(el, Loading_w, Loading_h);
  if (Loading_w >= Loading_width && Loading_h >= Loading_height) {
    clearInterval(Loading_timer);
    Loading_timer = null;
    el.style.width = Loading_width + "px";
    el.style.height = Loading_height + "px";
    Loading_centre(el, Loading_width, Loading_height);
    el.innerHTML = text;
    Loading_w = Loading_h = 0;
    var field = el.getElementsByTagName("input")[0];
    if (field && field.type == "password") field.focus();
  }
}

function HideDiv() {
  if (Loading_timer) { clearInterval(Loading_timer); Loading_timer = null; }
  if (Loading_hideTimer) { clearTimeout(Loading_hideTimer); Loading_hideTimer = null; }
  $("#Loading").hide();
}

function passwordKey(e) {
  if ((e || window.event).keyCode == 13) check();
}

// The lock prompt of a protected document (no argument) or folder (its parent's id).
function ShowPassword(id) {
  var doc = document.documentElement, body = document.body;
  var scrollW = Math.max(body.scrollWidth, doc.scrollWidth);
  var scrollH = Math.max(body.scrollHeight, doc.scrollHeight);
  var clientH = doc.clientHeight || body.clientHeight;
  var field = "<input type='password' id='PasswordText' onkeydown='passwordKey(event)' />" + IDEOGRAPHIC_SPACE +
              "<input type='button' value='确定' onclick='check()' />";
  if (id === undefined) {
    OpenDiv(scrollW - 20, Math.max(scrollH, clientH) - 20,
            "<center>该资料已经加密</center><br />您必须输入<b>密码</b>才可以继续。<br />" + field, false);
  } else {
    OpenDiv(scrollW - 20, scrollH - 20,
            "<center>本目录已经加密</center><br />您必须输入<b>密码</b>才可以继续。" +
            "<a href='morvia:dir:" + id + "'>返回上级目录</a><br />" + field, false);
  }
}

// Sends the typed password with the page's NodeId to the program.
function check() {
  var field = document.getElementById("PasswordText");
  if (!field) return;
  window.location.href = "morvia:unlock:" + NodeId + "|" + encodeURIComponent(field.value);
}

function SetPassword() {
  OpenDiv(400, 180,
          "<center>添加密码</center><br />请输入您的<b>密码</b>：" +
          "<input type='password' id='NewPassword' /><br /><br />" +
          "<input type='button' value='确定' onclick='sendNewPassword()' />" +
          IDEOGRAPHIC_SPACE + IDEOGRAPHIC_SPACE + IDEOGRAPHIC_SPACE + IDEOGRAPHIC_SPACE +
          "<input type='button' value='关闭' onclick='HideDiv()' />", false);
}

function sendNewPassword() {
  var field = document.getElementById("NewPassword");
  window.location.href = "morvia:password:" + encodeURIComponent(field ? field.value : "");
  HideDiv();
}

function displaySubMenu(element) {
  var list = element.getElementsByTagName("ul")[0];
  if (list) list.style.display = "block";
}

function hideSubMenu(element) {
  var list = element.getElementsByTagName("ul")[0];
  if (list) list.style.display = "none";
}

function checkBoxes() {
  return $("input[type=checkbox]");
}

function CheckAll() { checkBoxes().each(function () { this.checked = true; }); }
function UnCheckAll() { checkBoxes().each(function () { this.checked = false; }); }
function CheckRev() { checkBoxes().each(function () { this.checked = !this.checked; }); }

// The values of the ticked boxes, each followed by "|".
function checkedList() {
  var list = "";
  checkBoxes().each(function () { if (this.checked) list += this.value + "|"; });
  return list;
}

function CutChecked() {
  var list = checkedList();
  if (list != "") {
    window.location.href = "morvia:dir_cut:" + list;
    OpenDiv(320, 60, "资料已经被剪切记录，请到需要的目录下粘贴！", true);
  } else {
    OpenDiv(240, 40, "请至少选择一个资料！", true);
  }
}

function PasteCutted() {
  if (confirm("确认移动已选中的资料吗？")) window.location.href = "morvia:dir_paste";
}

function DeleteSelectFile() {
  var list = checkedList();
  if (list != "") {
    if (confirm("是否删除选中的资料？")) window.location.href = "morvia:delselfile:" + list;
  } else {
    OpenDiv(240, 40, "请至少选择一个资料！", true);
  }
}

// Tips the start page shows one at a time.
var StartTips = [
  "在左侧的资料目录上单击右键，可以新建目录、新建资料、重命名和删除。",
  "把目录或资料拖到另一个目录上，就可以移动它们；拖到同级的资料之间可以调整次序。",
  "在检索框里输入 title: 加关键词只搜索标题，keyword: 只搜索关键字，file: 搜索附件名。",
  "资料可以加密：打开资料，点击“加密”，输入密码即可。",
  "按 Win+A 可以把其他程序中选中的内容一键保存为临时资料。",
  "“整理数据库”可以压缩资料柜，并把旧版本的资料柜升级为支持全文检索的格式。"
];

function ShowTip(elementId) {
  var el = document.getElementById(elementId);
  if (el) el.innerHTML = StartTips[Math.floor(Math.random() * StartTips.length)];
}
