"use strict";
// A virtual list: a scrolling box whose rows are drawn on demand by the caller's draw(index, row),
// so that only the rows on screen are ever in the DOM, whatever their number; the current row
// moves with the arrow keys, Page Up and Down, Home and End, and follows a click, and the
// caller's current(index) hears of each move (-1: no row).

const VirtualList = (() => {
  // A scrolling box that holds a spacer as tall as all rows and, in the DOM, only the rows on
  // screen. Past MAX_HEIGHT pixels (browsers cap an element's height) the scroll position is
  // scaled to the rows instead, and the wheel moves the rows itself: scaled, a tick would move
  // as many rows as the scale gives a pixel.
  const MAX_HEIGHT = 8000000;

  class VirtualList {
    constructor(box, draw, role, current = () => {}) {
      this.box = box;
      this.draw = draw;
      this.role = role;
      this.current = current;
      this.count = 0;
      this.active = -1;
      // Scaled: the first row shown, a fraction kept between wheel ticks, and the scroll position
      // that it was last set to, so that its own scroll event does not round it.
      this.position = 0;
      this.positionTop = -1;
      this.spacer = document.createElement("div");
      this.spacer.className = "spacer";
      this.window = document.createElement("div");
      this.window.className = "rows";
      this.window.setAttribute("role", "rowgroup");
      box.append(this.spacer, this.window);
      this.pool = [];
      this.rowHeight = 0;
      box.addEventListener("scroll", () => this.render());
      box.addEventListener("wheel", (event) => this.wheel(event), {passive: false});
      box.addEventListener("keydown", (event) => this.key(event));
      box.addEventListener("click", (event) => {
        const row = event.target.closest("[data-row]");
        if (row) this.setActive(Number(row.dataset.row));
      });
      new ResizeObserver(() => this.layout()).observe(box);
    }

    setCount(count) {
      this.count = count;
      this.active = count ? 0 : -1;
      this.position = 0;
      this.positionTop = -1;
      this.box.scrollTop = 0;
      this.box.setAttribute("aria-rowcount", String(count));
      this.layout();
      this.current(this.active);
    }

    measure() {
      const probe = this.element(0);
      probe.style.visibility = "hidden";
      this.window.append(probe);
      this.rowHeight = probe.getBoundingClientRect().height || 24;
      probe.remove();
      this.pool.shift();
    }

    layout() {
      if (!this.box.clientHeight) return;
      this.measure();
      // A heading row above the box lines up with the rows, whose width the scroll bar takes.
      const head = this.box.previousElementSibling;
      if (head && head.classList.contains("grid-head")) {
        const border = this.box.clientLeft;
        const bar = this.box.offsetWidth - this.box.clientWidth - 2 * border;
        head.style.padding = `0 calc(0.5rem + ${bar + border}px) 0 calc(0.5rem + ${border}px)`;
      }
      this.spacer.style.height = `${Math.min(this.count * this.rowHeight, MAX_HEIGHT)}px`;
      this.render();
    }

    // Rows that fit wholly, the first row shown, and where the window of rows goes.
    geometry() {
      const view = this.box.clientHeight;
      const whole = Math.max(1, Math.floor(view / this.rowHeight));
      const total = this.count * this.rowHeight;
      if (total <= MAX_HEIGHT) {
        const first = Math.floor(this.box.scrollTop / this.rowHeight);
        return {whole, first, top: first * this.rowHeight, scaled: false};
      }
      const range = MAX_HEIGHT - view;
      const rows = Math.max(0, this.count - whole);
      // A scroll that this list did not make (the scroll bar, a key) places the rows anew.
      if (this.box.scrollTop !== this.positionTop) {
        const fraction = range > 0 ? Math.min(1, this.box.scrollTop / range) : 0;
        this.position = fraction * rows;
        this.positionTop = this.box.scrollTop;
      }
      const first = Math.min(rows, Math.floor(this.position));
      return {whole, first, top: this.box.scrollTop, scaled: true, range, rows};
    }

    // Scaled, the first row shown becomes position, and the scroll bar follows.
    scrollToRow(position, g) {
      this.position = Math.max(0, Math.min(g.rows, position));
      this.box.scrollTop = g.rows ? (this.position / g.rows) * g.range : 0;
      this.positionTop = this.box.scrollTop;
    }

    // Scaled, a wheel tick moves the rows that its pixels (or lines, or pages) cover, as at any
    // size below the scale.
    wheel(event) {
      if (!this.rowHeight || event.ctrlKey || !event.deltaY) return;
      const g = this.geometry();
      if (!g.scaled) return;
      event.preventDefault();
      const rows = event.deltaMode === 1 ? event.deltaY
        : event.deltaMode === 2 ? event.deltaY * g.whole : event.deltaY / this.rowHeight;
      this.scrollToRow(this.position + rows, g);
      this.render();
    }

    element(k) {
      while (this.pool.length <= k) {
        const row = document.createElement("div");
        row.setAttribute("role", this.role);
        this.pool.push(row);
      }
      return this.pool[k];
    }

    render() {
      if (!this.rowHeight) return;
      const {whole, first, top} = this.geometry();
      const shown = Math.min(whole + 2, Math.max(0, this.count - first));
      const spacerHeight = Math.min(this.count * this.rowHeight, MAX_HEIGHT);
      this.window.style.transform = `translateY(${top}px)`;
      this.window.style.height = `${Math.max(0, Math.min(shown * this.rowHeight,
                                                          spacerHeight - top))}px`;
      this.window.style.overflow = "hidden";
      const rows = [];
      for (let k = 0; k < shown; ++k) {
        const row = this.element(k);
        const index = first + k;
        this.draw(index, row);
        row.dataset.row = String(index);
        row.setAttribute("aria-rowindex", String(index + 1));
        const active = index === this.active;
        row.classList.toggle("active", active);
        if (active) row.id = `${this.box.id}-active`;
        else row.removeAttribute("id");
        rows.push(row);
      }
      this.window.replaceChildren(...rows);
      if (this.active >= first && this.active < first + shown) {
        this.box.setAttribute("aria-activedescendant", `${this.box.id}-active`);
      } else {
        this.box.removeAttribute("aria-activedescendant");
      }
    }

    setActive(index) {
      if (!this.count) return;
      this.active = Math.max(0, Math.min(this.count - 1, index));
      const g = this.geometry();
      if (this.active < g.first || this.active >= g.first + g.whole) {
        const first = this.active < g.first ? this.active : this.active - g.whole + 1;
        if (g.scaled) {
          this.scrollToRow(first, g);
        } else {
          this.box.scrollTop = first * this.rowHeight;
        }
      }
      this.render();
      this.current(this.active);
    }

    key(event) {
      const page = this.geometry().whole;
      const moves = {
        ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page,
        Home: -Infinity, End: Infinity,
      };
      if (!(event.key in moves) || !this.count) return;
      event.preventDefault();
      const step = moves[event.key];
      if (step === -Infinity) this.setActive(0);
      else if (step === Infinity) this.setActive(this.count - 1);
      else this.setActive(this.active + step);
    }
  }

  return VirtualList;
})();
