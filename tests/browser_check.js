// Checks a page of kivcam-host in the browser, after layout, against what the
// test knows independently of the page: where every frame or entry is in
// world units. The world-to-pixel map of each view is read from its rendered
// grid (the tick labels' numbers and their lines' places), so a mark drawn at
// the wrong place, a scale that disagrees with its ticks, a label away from
// its mark or two labels on top of each other all fail. The verdict goes into
// the page, as a <pre id="browser-check">, for --dump-dom to show.
//
// The test puts the expected data in front of this script as
//   var KIVCAM_EXPECTED = {source, views: [{id, across, up}], frames | entries};
window.addEventListener('load', function () {
  var failures = [];
  function fail(message) {
    failures.push(message);
  }
  function center(element) {
    var r = element.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  }
  function distanceToBox(p, r) {
    var dx = Math.max(r.left - p[0], 0, p[0] - r.right);
    var dy = Math.max(r.top - p[1], 0, p[1] - r.bottom);
    return Math.hypot(dx, dy);
  }
  // The map from world units to page pixels along one axis of a view, from
  // its first and last tick; every tick must lie on it.
  function scaleOf(svg, kind) {
    var ticks = svg.querySelectorAll('g.tick-' + kind);
    var points = [];
    for (var i = 0; i < ticks.length; ++i) {
      var value = parseFloat(ticks[i].querySelector('text').textContent);
      var c = center(ticks[i].querySelector('line'));
      points.push([value, kind === 'across' ? c[0] : c[1]]);
    }
    if (points.length < 2) {
      fail(svg.id + ': fewer than two ticks ' + kind);
      return null;
    }
    var a = points[0], b = points[points.length - 1];
    var map = function (v) {
      return a[1] + (v - a[0]) * (b[1] - a[1]) / (b[0] - a[0]);
    };
    points.forEach(function (p) {
      if (!(Math.abs(map(p[0]) - p[1]) <= 0.75)) fail(svg.id + ': tick ' + p[0] + ' is off its axis');
    });
    return map;
  }
  // The point a label names (its mark, or for a pointer the pointer's place),
  // in page pixels, from the label's data-x and data-y.
  function anchorOf(svg, label) {
    var item = label.parentNode;
    var point = svg.createSVGPoint();
    point.x = parseFloat(item.getAttribute('data-x'));
    point.y = parseFloat(item.getAttribute('data-y'));
    var p = point.matrixTransform(svg.getScreenCTM());
    return [p.x, p.y];
  }
  // The pointer a label belongs to, or null.
  function pointerOf(label) {
    var g = label.parentNode && label.parentNode.parentNode;
    return g && g.getAttribute && g.getAttribute('class') === 'pointer' ? g : null;
  }
  // Every label stands beside the point it names, or has a leader line from
  // that point to its box.
  function checkLeader(svg, label, what) {
    var anchor = anchorOf(svg, label), box = label.getBoundingClientRect();
    if (distanceToBox(anchor, box) <= 14) return;
    var leader = label.parentNode.querySelector('line.leader');
    if (!leader) {
      fail(what + ': its label "' + label.textContent + '" is away from its mark, with no leader line');
      return;
    }
    var ctm = svg.getScreenCTM(), a = svg.createSVGPoint(), b = svg.createSVGPoint();
    a.x = leader.x1.baseVal.value; a.y = leader.y1.baseVal.value;
    b.x = leader.x2.baseVal.value; b.y = leader.y2.baseVal.value;
    a = a.matrixTransform(ctm); b = b.matrixTransform(ctm);
    if (!(Math.hypot(a.x - anchor[0], a.y - anchor[1]) <= 6 && distanceToBox([b.x, b.y], box) <= 2)) {
      fail(what + ': the leader line of "' + label.textContent + '" joins neither its mark nor its label');
    }
  }
  function outsidePlot(p, plot) {
    return p[0] < plot.left - 1 || p[0] > plot.right + 1 || p[1] < plot.top - 1 || p[1] > plot.bottom + 1;
  }
  // A mark beyond the plot is a pointer at its edge, toward it, named.
  function checkPointer(svg, id, want, name, plot, what) {
    var g = svg.querySelector('g.pointer[data-for="' + id + '"]');
    if (!g) {
      fail(what + ': beyond the frame, with no pointer');
      return;
    }
    var c = center(g.querySelector('.pointer-head'));
    var edge = Math.min(c[0] - plot.left, plot.right - c[0], c[1] - plot.top, plot.bottom - c[1]);
    if (!(edge >= 0 && edge <= 14)) fail(what + ': its pointer is not at the frame\'s edge');
    // Its tip (the polygon's first point) points toward the mark.
    var head = g.querySelector('.pointer-head');
    var tip = svg.createSVGPoint(), first = head.points.getItem(0);
    tip.x = first.x;
    tip.y = first.y;
    tip = tip.matrixTransform(svg.getScreenCTM());
    var u = [tip.x - c[0], tip.y - c[1]], d = [want[0] - c[0], want[1] - c[1]];
    var cos = (u[0] * d[0] + u[1] * d[1]) / Math.hypot(u[0], u[1]) / Math.hypot(d[0], d[1]);
    if (!(cos > 0.9)) fail(what + ': its pointer points away from it');
    var label = g.querySelector('text.label');
    if (!label || label.textContent.indexOf(name) !== 0) fail(what + ': its pointer does not name it');
  }

  function near(element, want, what) {
    if (!element) {
      fail(what + ' is missing');
      return;
    }
    var c = center(element);
    if (!(Math.hypot(c[0] - want[0], c[1] - want[1]) <= 1.0)) {
      fail(what + ' is drawn at (' + c[0].toFixed(1) + ', ' + c[1].toFixed(1) +
           '), its coordinates say (' + want[0].toFixed(1) + ', ' + want[1].toFixed(1) + ')');
    }
  }

  try {
    var expected = KIVCAM_EXPECTED;
    var parsed = new DOMParser().parseFromString(expected.source, 'application/xhtml+xml');
    var errors = parsed.getElementsByTagName('parsererror');
    if (errors.length > 0) fail('the page is not well-formed: ' + errors[0].textContent.slice(0, 300));
    if (document.documentElement.getAttribute('lang') !== 'en') fail('the page has no lang');
    if (!document.title) fail('the page has no title');

    expected.views.forEach(function (view) {
      var svg = document.getElementById(view.id + '-view');
      if (!svg) {
        fail('no ' + view.id + ' view');
        return;
      }
      if (!svg.querySelector('title')) fail(view.id + ' view has no title');
      var fx = scaleOf(svg, 'across'), fy = scaleOf(svg, 'up');
      if (!fx || !fy) return;
      var at = function (p) {
        return [fx(p[view.across]), fy(p[view.up])];
      };
      var plot = svg.querySelector('rect.plot').getBoundingClientRect();
      var labels = Array.prototype.slice.call(svg.querySelectorAll('text.label'));
      labels.forEach(function (t) {
        checkLeader(svg, t, view.id + ' view');
      });
      var boxes = labels.map(function (t) {
        return t.getBoundingClientRect();
      });
      for (var i = 0; i < boxes.length; ++i) {
        for (var j = i + 1; j < boxes.length; ++j) {
          var a = boxes[i], b = boxes[j];
          if (a.left + 0.5 < b.right && b.left + 0.5 < a.right && a.top + 0.5 < b.bottom &&
              b.top + 0.5 < a.bottom) {
            fail(view.id + ' view: labels "' + labels[i].textContent + '" and "' +
                 labels[j].textContent + '" overlap');
          }
        }
      }

      // Labels left out where they would overlap, as the caption says.
      var leftOut = / of [0-9]+ labels are left out/.test(svg.parentNode.querySelector('figcaption').textContent);
      (expected.frames || []).forEach(function (f) {
        var what = view.id + ' view, frame ' + f.number + ' (' + f.object + ')';
        var g = document.getElementById(view.id + '-frame-' + f.number);
        if (!g) {
          fail(what + ': no marks');
          return;
        }
        near(g.querySelector('.camera'), at(f.camera), what + ': camera mark');
        near(g.querySelector('.base'), at(f.base), what + ': base mark');
        var title = g.querySelector('title');
        if (!title || title.textContent.indexOf(f.object + ', frame ' + f.number + ':') !== 0) {
          fail(what + ': its title does not name it');
        }
        var number = new RegExp('^ \\(frames? ([0-9]+, )*' + f.number + '[,) ]');
        var mine = labels.filter(function (t) {
          var text = t.textContent;
          return text.indexOf(f.object + ' (frame') === 0 && number.test(text.slice(f.object.length));
        });
        if (outsidePlot(at(f.camera), plot)) {
          checkPointer(svg, view.id + '-frame-' + f.number, at(f.camera), f.object + ' (frame', plot,
                       what + ': camera');
        } else if (mine.length > 1 || (mine.length === 0 && !leftOut)) {
          fail(what + ': ' + mine.length + ' labels name it');
        } else if (mine.length === 1) {
          var a = anchorOf(svg, mine[0]), m = at(f.camera);
          if (pointerOf(mine[0]) || !(Math.hypot(a[0] - m[0], a[1] - m[1]) <= 1.5)) {
            fail(what + ': its label "' + mine[0].textContent + '" names another place');
          }
        }
        // The view direction: a heading, 0 along +z, a quarter turn along +x.
        var heading = [Math.sin(f.viewAngle), 0, Math.cos(f.viewAngle)];
        var d = [heading[view.across], -heading[view.up]];
        var head = g.querySelector('.direction-head');
        if (Math.hypot(d[0], d[1]) > 0.3) {
          if (!head) {
            fail(what + ': no view direction');
          } else {
            var c = center(head), m = at(f.camera);
            var v = [c[0] - m[0], c[1] - m[1]];
            var cos = (v[0] * d[0] + v[1] * d[1]) / Math.hypot(v[0], v[1]) / Math.hypot(d[0], d[1]);
            if (!(cos > 0.99)) fail(what + ': the view direction points elsewhere');
          }
        }
      });

      if (expected.entries) {
        var byName = {};
        expected.entries.forEach(function (e) {
          var what = view.id + ' view, entry ' + e.index + ' (' + e.label + ')';
          var g = document.getElementById(view.id + '-entry-' + e.index);
          if (!g) {
            fail(what + ': no mark');
            return;
          }
          var selector = {entry: 'circle.entry', unused: 'path.unused', cut: 'polygon.cut'}[e.shape];
          near(g.querySelector(selector), at(e.offset), what + ': ' + selector);
          (byName[e.label] = byName[e.label] || []).push(at(e.offset));
        });
        // Each label names an entry at the place it stands for; a pointer's
        // names one beyond the frame, with its offset.
        var byIndex = {};
        expected.entries.forEach(function (e) {
          byIndex[view.id + '-entry-' + e.index] = e;
        });
        var labelled = {};
        labels.forEach(function (t) {
          var pointer = pointerOf(t);
          if (pointer) {
            var e = byIndex[pointer.getAttribute('data-for')];
            if (!e || t.textContent.indexOf(e.label + ' (') !== 0) {
              fail(view.id + ' view: pointer label "' + t.textContent + '" names no entry beyond the frame');
            } else {
              labelled[e.index] = true;
            }
            return;
          }
          var places = byName[t.textContent];
          if (!places) {
            fail(view.id + ' view: label "' + t.textContent + '" names no entry');
            return;
          }
          var a = anchorOf(svg, t);
          var nearest = Math.min.apply(null, places.map(function (p) {
            return Math.hypot(p[0] - a[0], p[1] - a[1]);
          }));
          if (!(nearest <= 1.5)) fail(view.id + ' view: label "' + t.textContent + '" names a place with no such entry');
          expected.entries.forEach(function (e) {
            var p = at(e.offset);
            if (e.label === t.textContent && Math.hypot(p[0] - a[0], p[1] - a[1]) <= 1.5) labelled[e.index] = true;
          });
        });
        var inside = [];
        expected.entries.forEach(function (e) {
          var p = at(e.offset);
          if (outsidePlot(p, plot)) {
            checkPointer(svg, view.id + '-entry-' + e.index, p, e.label + ' (', plot,
                         view.id + ' view, entry ' + e.index + ' (' + e.label + ')');
          } else {
            inside.push(p);
          }
          if (e.shape !== 'entry' && !labelled[e.index]) {
            fail(view.id + ' view: marked entry ' + e.index + ' (' + e.label + ') has no label');
          }
          if (e.outlier && !document.getElementById(view.id + '-entry-' + e.index).querySelector('.outlier')) {
            fail(view.id + ' view: entry ' + e.index + ' (' + e.label + ') is not marked as far out');
          }
        });
        // The bulk fills the view: the marks inside the frame span most of it.
        if (expected.bulk && inside.length > 0) {
          var xs = inside.map(function (p) { return p[0]; }), ys = inside.map(function (p) { return p[1]; });
          var wide = (Math.max.apply(null, xs) - Math.min.apply(null, xs)) / plot.width;
          var tall = (Math.max.apply(null, ys) - Math.min.apply(null, ys)) / plot.height;
          if (!(wide >= 0.6 && tall >= 0.6)) {
            fail(view.id + ' view: the bulk spans only ' + Math.round(wide * 100) + '% of the width and ' +
                 Math.round(tall * 100) + '% of the height');
          }
        }
        var hidden = expected.entries.length - labels.length;
        var caption = svg.parentNode.querySelector('figcaption').textContent;
        if (hidden > 0 && caption.indexOf(hidden + ' of ' + expected.entries.length + ' labels') < 0) {
          fail(view.id + ' view: the caption does not say that ' + hidden + ' labels are left out');
        }
      }
    });
  } catch (error) {
    fail('the check stopped: ' + error);
  }
  var verdict = document.createElement('pre');
  verdict.id = 'browser-check';
  verdict.textContent = 'BROWSER-CHECK-BEGIN\n' + (failures.length ? failures.join('\n') : 'PASS') +
                        '\nBROWSER-CHECK-END';
  document.body.appendChild(verdict);
});
