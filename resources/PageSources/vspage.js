;
// The viewer page's library. The page's script above holds one object per
// item (its point, its texts and its handlers) and the lists PageItems,
// GetVItems, UpdateHistItems and UpdateHistSmallItems; this library draws
// the items into the SVG the templates made, reads their live values and
// history from the site, writes values the user sets, and tells the site
// when the tab closes. Texts from the site or the page are always set as
// text, never as markup. No framework, no remote resources.

var VSNoValue = -1e37;
var VSPollMs = 1000;
var VSHistPollMs = 30000;
var VSHistSamples = 300;
var VSEnded = false;

// The page's own address with a trailing "/": the base of its requests.
function VS_Base() {
  var path = window.location.pathname;
  return path.charAt(path.length - 1) === "/" ? path : path + "/";
}

function VS_Element(item) {
  return item && document.getElementById(item.id_name || item.name);
}

function VS_Part(element, cls) {
  return element ? element.querySelector("." + cls) : null;
}

function VS_SetText(element, text) {
  if (element)
    element.textContent = text === undefined || text === null ? "" : String(text);
}

// A message above the page; the site's own error text where it gave one.
function VS_Message(text, ended) {
  var box = document.getElementById("vsmessage");
  // Once the preview has ended, that stays the message.
  if (!box || (VSEnded && !ended))
    return;
  box.textContent = text;
  box.hidden = !text;
  if (ended)
    box.className = "vs-message vs-ended";
}

function VS_PointText(item) {
  return item.ctrl + "." + item.comm + "." + item.dev + "." + item.name;
}

function VS_IsValue(v) {
  return typeof v === "number" && isFinite(v) && v > -1e36;
}

function VS_Format(item, v) {
  if (!VS_IsValue(v))
    return "--";
  var dp = Math.max(0, Math.min(6, Number(item.dp) || 0));
  return v.toFixed(dp);
}

// A COLORREF (0x00BBGGRR) as a CSS colour.
function VS_Color(value) {
  var c = Number(value) || 0;
  return "rgb(" + (c & 255) + "," + ((c >> 8) & 255) + "," + ((c >> 16) & 255) + ")";
}

function VS_RangeColor(item, v) {
  if (item.threshold1 === undefined)
    return null;
  if (VS_IsValue(item.threshold1) && v < item.threshold1)
    return VS_Color(item.color1);
  if (VS_IsValue(item.threshold2) && v < item.threshold2)
    return VS_Color(item.color2);
  return VS_IsValue(item.threshold1) || VS_IsValue(item.threshold2) ? VS_Color(item.color3) : null;
}

function VS_Fraction(item, v) {
  var span = item.maxv - item.minv;
  if (!VS_IsValue(v) || !(span > 0))
    return 0;
  return Math.max(0, Math.min(1, (v - item.minv) / span));
}

// A FILETIME (100 ns since 1601) of a time in milliseconds, as decimal text.
function VS_FileTime(ms) {
  return (BigInt(Math.round(ms)) * 10000n + 116444736000000000n).toString();
}

function VS_TimeOfFileTime(ft) {
  return Number((ft - 116444736000000000n) / 10000n);
}

// ------------------------------------------------------------ requests

// Posts a JSON body to a command of the site; the answer's bytes, or an
// error holding the text the site sent with it.
function VS_Post(command, body) {
  return fetch(VS_Base() + command, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? "" : JSON.stringify(body),
    cache: "no-store"
  }).then(function (answer) {
    if (answer.ok)
      return answer.arrayBuffer();
    return answer.text().then(function (text) {
      var error = new Error(text || answer.status + " " + answer.statusText);
      error.status = answer.status;
      throw error;
    });
  });
}

// Record 101: {type, version, length}, count, float32 values.
function VS_ReadValues(buffer) {
  var view = new DataView(buffer);
  var values = [];
  if (view.byteLength < 16 || view.getUint32(0, true) !== 101)
    return values;
  var n = view.getInt32(12, true);
  for (var k = 0; k < n && 16 + 4 * k + 4 <= view.byteLength; ++k)
    values.push(view.getFloat32(16 + 4 * k, true));
  return values;
}

// Record 103: points, each a list of segments of {t, v, min, max}.
function VS_ReadHistory(buffer) {
  var view = new DataView(buffer);
  var points = [];
  if (view.byteLength < 16 || view.getUint32(0, true) !== 103)
    return points;
  var at = 12;
  var end = view.byteLength;
  function word() {
    if (at + 4 > end)
      throw new Error("short history");
    var w = view.getInt32(at, true);
    at += 4;
    return w;
  }
  try {
    var p = word();
    for (var i = 0; i < p; ++i) {
      var segments = [];
      var s = word();
      for (var j = 0; j < s; ++j) {
        var records = [];
        var r = word();
        for (var k = 0; k < r && at + 20 <= end; ++k) {
          var t = view.getBigUint64(at, true);
          records.push({ t: VS_TimeOfFileTime(t), v: view.getFloat32(at + 8, true),
                         min: view.getFloat32(at + 12, true), max: view.getFloat32(at + 16, true) });
          at += 20;
        }
        segments.push(records);
      }
      points.push(segments);
    }
  } catch (e) {
  }
  return points;
}

// ------------------------------------------------------------ live values

function VS_GetVItems() {
  return typeof GetVItems === "undefined" ? [] : GetVItems;
}

function VS_PollValues() {
  var items = VS_GetVItems();
  if (VSEnded || items.length === 0)
    return;
  var list = [];
  for (var i = 0; i < items.length; ++i)
    list.push(VS_PointText(items[i]));
  VS_Post("GetV", { cordlistsz: list.length, cordlist: list }).then(function (buffer) {
    var values = VS_ReadValues(buffer);
    for (var i = 0; i < items.length && i < values.length; ++i)
      if (items[i].UpdateValue)
        items[i].UpdateValue(values[i]);
    VS_Message("");
  }, function (error) {
    // The last values stay; the user learns why they do not move.
    if (!VSEnded)
      VS_Message(error.message);
  }).then(function () {
    if (!VSEnded)
      setTimeout(VS_PollValues, VSPollMs);
  });
}

// Keeps the item's value and marks a missing one.
function VS_Keep(item, v) {
  item.value = v;
  var element = VS_Element(item);
  if (element)
    element.classList.toggle("vs-novalue", !VS_IsValue(v));
  return element;
}

function VS_ShowValue(item, v) {
  var element = VS_Keep(item, v);
  var text = VS_Part(element, "vs-value");
  VS_SetText(text, VS_Format(item, v));
  var color = VS_IsValue(v) ? VS_RangeColor(item, v) : null;
  if (text && color && !item.nodecoration)
    text.style.fill = color;
  return element;
}

// ------------------------------------------------------------ writes

function VS_Write(item, v) {
  if (item.readonly)
    return;
  VS_Post("SetData", { v: v, cord: VS_PointText(item) }).then(function () {
    VS_Message("");
  }, function (error) {
    VS_Message(error.message);
  });
}

function VS_AskValue(item) {
  if (item.readonly)
    return;
  var shown = VS_IsValue(item.value) ? VS_Format(item, item.value) : "";
  var text = window.prompt((item.lable || item.name) + (item.units ? " (" + item.units + ")" : ""), shown);
  if (text === null || text.trim() === "")
    return;
  var v = Number(text);
  if (!isFinite(v)) {
    VS_Message("Not a number: " + text);
    return;
  }
  VS_Write(item, v);
}

function VS_Clickable(item) {
  var element = VS_Element(item);
  if (!element)
    return;
  if (!item.readonly)
    element.classList.add("vs-writable");
  element.addEventListener("click", function (e) {
    if (item.MouseUpEvent)
      item.MouseUpEvent(e);
  });
}

// ------------------------------------------------------------ item kinds

function VS_PointInit(item) {
  var element = VS_Element(item);
  VS_SetText(VS_Part(element, "vs-label"), item.lable);
  if (element && item.descText) {
    var title = document.createElementNS("http://www.w3.org/2000/svg", "title");
    title.textContent = item.descText;
    element.insertBefore(title, element.firstChild);
  }
  VS_ShowValue(item, VSNoValue);
}

function Text_Init() {
  var element = VS_Element(this);
  var text = VS_Part(element, "vs-textvalue");
  if (!text)
    return;
  VS_SetText(text, this.textvalue);
  text.style.fontSize = (Number(this.textsize) || 13) / 2.5 + "px";
  text.style.fontWeight = this.textbold === "true" ? "bold" : "normal";
  text.style.fill = this.textrgb;
}

function Link_Init() {
  var item = this;
  var element = VS_Element(item);
  VS_SetText(VS_Part(element, "vs-linkname"), item.linkname);
  if (!element || !item.linkurl)
    return;
  element.addEventListener("click", function () {
    window.location.assign(VS_LinkAddress(item.linkurl));
  });
}

// A web address opens as it is; a page name opens that page of this site.
function VS_LinkAddress(target) {
  if (/^https?:\/\//i.test(target))
    return target;
  var base = VS_Base();
  var parent = base.substring(0, base.lastIndexOf("/", base.length - 2) + 1);
  return parent + encodeURIComponent(target) + "/";
}

function Numeric_Init() { VS_PointInit(this); VS_Clickable(this); }
function Numeric_UpdateValue(v) { VS_ShowValue(this, v); }
function Numeric_MouseClick(e, item) { VS_AskValue(item); }

function BarGraph_Init() { VS_PointInit(this); VS_Clickable(this); }
function BarGraph_UpdateValue(v) {
  var element = VS_ShowValue(this, v);
  var bar = VS_Part(element, "vs-bar");
  var track = VS_Part(element, "vs-track");
  if (!bar || !track)
    return;
  var full = Number(track.getAttribute("height"));
  var top = Number(track.getAttribute("y"));
  var h = full * VS_Fraction(this, v);
  bar.setAttribute("y", String(top + full - h));
  bar.setAttribute("height", String(h));
  var color = VS_IsValue(v) ? VS_RangeColor(this, v) : null;
  if (color)
    bar.style.fill = color;
}
function BarGraph_MouseClick(e, item) { VS_AskValue(item); }

function HBarGraph_Init() { VS_PointInit(this); VS_Clickable(this); }
function HBarGraph_UpdateValue(v) {
  var element = VS_ShowValue(this, v);
  var bar = VS_Part(element, "vs-bar");
  var track = VS_Part(element, "vs-track");
  if (!bar || !track)
    return;
  bar.setAttribute("width", String(Number(track.getAttribute("width")) * VS_Fraction(this, v)));
  var color = VS_IsValue(v) ? VS_RangeColor(this, v) : null;
  if (color)
    bar.style.fill = color;
}

function Gauge_Init() { VS_PointInit(this); VS_Clickable(this); }
function Gauge_UpdateValue(v) {
  var element = VS_ShowValue(this, v);
  var needle = VS_Part(element, "vs-needle");
  if (!needle)
    return;
  var angle = Math.PI * (1 - VS_Fraction(this, v));
  needle.setAttribute("x2", String(80 + 56 * Math.cos(angle)));
  needle.setAttribute("y2", String(90 - 56 * Math.sin(angle)));
}
function Gauge_MouseClick(e, item) { VS_AskValue(item); }

function DnyText_Init() {
  VS_PointInit(this);
  var text = VS_Part(VS_Element(this), "vs-value");
  if (!text)
    return;
  text.style.fontSize = (Number(this.textsize) || 13) / 2.5 + "px";
  text.style.fontWeight = this.textbold === "true" ? "bold" : "normal";
  text.style.fill = this.textrgb;
}
function DnyText_UpdateValue(v) {
  var element = VS_Keep(this, v);
  var shown = VS_Format(this, v);
  var table = this.txttable || [];
  for (var i = 0; VS_IsValue(v) && i < table.length; ++i)
    if (table[i].v === v) {
      shown = table[i].txt;
      break;
    }
  VS_SetText(VS_Part(element, "vs-value"), shown);
}

function VS_On(v) { return VS_IsValue(v) && v !== 0; }

function Digital_Init() { VS_PointInit(this); VS_Clickable(this); }
function Digital_UpdateValue(v) {
  var element = VS_Keep(this, v);
  if (!element)
    return;
  var on = VS_On(v);
  element.classList.toggle("vs-on", on);
  element.classList.toggle("vs-hidden", !!this.hidewhenoff && !on);
  VS_SetText(VS_Part(element, "vs-state"), VS_IsValue(v) ? (on ? "On" : "Off") : "--");
}
function Digital_MouseClick(e, item) {
  if (!item.readonly)
    VS_Write(item, VS_On(item.value) ? 0 : 1);
}

function Spinner_Init() { VS_PointInit(this); VS_Clickable(this); }
function Spinner_UpdateValue(v) { VS_ShowValue(this, v); }
function Spinner_MouseClick(e, item) {
  if (item.readonly || !VS_IsValue(item.value))
    return;
  var up = e && e.target && e.target.classList && e.target.classList.contains("vs-up");
  var down = e && e.target && e.target.classList && e.target.classList.contains("vs-down");
  if (up || down)
    VS_Write(item, item.value + (up ? 1 : -1));
}

function Alarm_Init() { VS_PointInit(this); }
function Alarm_UpdateValue(v) {
  var element = VS_Keep(this, v);
  if (!element)
    return;
  var state = VS_IsValue(v) ? Math.max(0, Math.min(2, Math.round(v))) : -1;
  element.classList.toggle("vs-on", state > 0);
  var labels = this.alarmlable || [];
  VS_SetText(VS_Part(element, "vs-state"), state < 0 ? "--" : labels[state] || (state > 0 ? "Alarm" : "Normal"));
}

// ------------------------------------------------------------ history

// The path of one point's segments in a plot box, scaled to the item's range.
function VS_CurvePath(segments, item, box, from, to) {
  var d = "";
  var span = to - from;
  var range = item.maxv - item.minv;
  if (!(span > 0) || !(range > 0))
    return d;
  for (var s = 0; s < segments.length; ++s)
    for (var k = 0; k < segments[s].length; ++k) {
      var r = segments[s][k];
      if (!VS_IsValue(r.v))
        continue;
      var x = box.x + box.width * (r.t - from) / span;
      var y = box.y + box.height * (1 - Math.max(0, Math.min(1, (r.v - item.minv) / range)));
      d += (k === 0 ? "M " : " L ") + x.toFixed(1) + " " + y.toFixed(1);
    }
  return d;
}

function VS_Box(rect) {
  return { x: Number(rect.getAttribute("x")), y: Number(rect.getAttribute("y")),
           width: Number(rect.getAttribute("width")), height: Number(rect.getAttribute("height")) };
}

function VS_DrawCurves(group, curves, points, box, from, to) {
  while (group.firstChild)
    group.removeChild(group.firstChild);
  for (var i = 0; i < curves.length && i < points.length; ++i) {
    var path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("class", "vs-curve");
    path.setAttribute("stroke", curves[i].color || "black");
    path.setAttribute("d", VS_CurvePath(points[i], curves[i], box, from, to));
    group.appendChild(path);
  }
}

function VS_LoadHistory(command, curves, minutes, draw) {
  if (VSEnded || curves.length === 0)
    return;
  var to = Date.now();
  var from = to - minutes * 60000;
  var list = [];
  for (var i = 0; i < curves.length; ++i)
    list.push(VS_PointText(curves[i]));
  VS_Post(command, { startT: VS_FileTime(from), endT: VS_FileTime(to), npoints: VSHistSamples,
                     cordlistsz: list.length, cordlist: list }).then(function (buffer) {
    draw(VS_ReadHistory(buffer), from, to, "");
  }, function (error) {
    draw(null, from, to, error.message);
  });
}

function Graph_Init() {
  var graph = this;
  var element = document.getElementById(graph.name);
  if (!element)
    return;
  VS_SetText(VS_Part(element, "vs-plottitle"), graph.plottitle);
  var curves = (graph.algcurves || []).concat(graph.dgtcurves || []);
  var legend = VS_Part(element, "vs-legend");
  for (var i = 0; legend && i < curves.length; ++i) {
    var label = document.createElementNS("http://www.w3.org/2000/svg", "text");
    label.setAttribute("x", String(60 + 130 * i));
    label.setAttribute("y", "282");
    label.setAttribute("fill", curves[i].color);
    label.textContent = curves[i].lable || curves[i].name;
    legend.appendChild(label);
  }
  function load() {
    VS_LoadHistory("GetHistData", curves, graph.home_minutes || 60, function (points, from, to, error) {
      VS_SetText(VS_Part(element, "vs-status"), error);
      if (points)
        VS_DrawCurves(VS_Part(element, "vs-curves"), curves, points, VS_Box(VS_Part(element, "vs-plot")), from, to);
      VS_SetText(VS_Part(element, "vs-tstart"), new Date(from).toLocaleTimeString());
      VS_SetText(VS_Part(element, "vs-tend"), new Date(to).toLocaleTimeString());
      if (graph.live !== false && !VSEnded)
        setTimeout(load, VSHistPollMs);
    });
  }
  load();
}

function HistOne_Init() {
  var item = this;
  var element = VS_Element(item);
  if (!element)
    return;
  VS_SetText(VS_Part(element, "vs-label"), item.lable);
  function load() {
    VS_LoadHistory("GetHistDataLink", [item], item.minutes > 0 ? item.minutes : 60, function (points, from, to, error) {
      if (points) {
        VS_DrawCurves(VS_Part(element, "vs-curves"), [item], points, VS_Box(VS_Part(element, "vs-plot")), from, to);
        var last = VSNoValue;
        var segments = points[0] || [];
        for (var s = 0; s < segments.length; ++s)
          if (segments[s].length)
            last = segments[s][segments[s].length - 1].v;
        VS_SetText(VS_Part(element, "vs-value"), error || VS_Format(item, last));
      } else {
        VS_SetText(VS_Part(element, "vs-value"), error);
      }
      if (!VSEnded)
        setTimeout(load, VSHistPollMs);
    });
  }
  load();
}

// ------------------------------------------------------------ the preview

// One close request stays open; its 503 says the preview has ended.
function VS_WatchClose() {
  fetch(VS_Base() + "ClosePending", { method: "POST", body: "", cache: "no-store" }).then(function (answer) {
    if (answer.status === 503) {
      VSEnded = true;
      VS_Message("The preview has ended. Start it again from the page editor.", true);
    } else if (!VSEnded) {
      setTimeout(VS_WatchClose, VSPollMs);
    }
  }, function () {
    if (!VSEnded)
      setTimeout(VS_WatchClose, 5 * VSPollMs);
  });
}

// Sent as the page goes; a keep-alive request outlives it.
function VS_TabClosing() {
  fetch(VS_Base() + "TabClosing", { method: "POST", body: "", keepalive: true }).catch(function () {});
}

// A page whose size was never set still shows its items: the drawing is
// framed around them.
function VS_FitViewBox() {
  var svg = document.getElementById("vspage");
  if (!svg || !svg.viewBox || !svg.viewBox.baseVal)
    return;
  var box = svg.viewBox.baseVal;
  if (box.width > 0 && box.height > 0)
    return;
  var drawn = svg.getBBox();
  svg.setAttribute("viewBox", "0 0 " + Math.ceil(drawn.x + drawn.width + 10) + " " +
                   Math.ceil(drawn.y + drawn.height + 10));
}

function VS_Start() {
  VS_FitViewBox();
  var items = typeof PageItems === "undefined" ? [] : PageItems;
  for (var i = 0; i < items.length; ++i)
    if (items[i] && items[i].Init)
      items[i].Init();
  window.addEventListener("pagehide", VS_TabClosing);
  VS_WatchClose();
  VS_PollValues();
}

if (document.readyState === "loading")
  document.addEventListener("DOMContentLoaded", VS_Start);
else
  VS_Start();
