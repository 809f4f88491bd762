// The 3D view: the shape's faces in their units' colours, quad outlines, z
// up, first seen from where the gallery pictures are taken and framed to the
// shape's bounding sphere, with an axis triad in the corner. Mouse: drag to
// turn, wheel to zoom (once the view has focus, or with Ctrl, so that the
// page scrolls), right-drag to pan, double-click to frame the shape again.
// Keyboard, with the view focused: arrows turn, + and - zoom. Touch: one
// finger scrolls the page until the view is tapped; then it turns the shape,
// two pinch to zoom and pan; on a touch screen the hint says so.
// It draws only on demand: once in the animation frame after a change.
import {
  BoxGeometry, BufferAttribute, BufferGeometry, Color, DirectionalLight, DoubleSide, HemisphereLight,
  LineBasicMaterial, LineSegments, Mesh, MeshLambertMaterial, OrthographicCamera,
  PerspectiveCamera, Scene, Sphere, SRGBColorSpace, Vector2, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

// The gallery's view of the shape: 30 degrees of vertical field, from -0.95
// radians around z (from +x) and 0.52 radians above the xy plane.
const FIELD_OF_VIEW = 30;
const AZIMUTH = -0.95;
const ELEVATION = 0.52;

// What a finger does on the view (#listen, and OrbitControls' touch gestures).
const TOUCH_HINT = 'tap the view, then drag to turn, pinch to zoom, two fingers to pan';
// The directions of the named views (from the shape's centre to the camera).
export const VIEWS = {
  gallery: new Vector3(Math.cos(ELEVATION) * Math.cos(AZIMUTH),
    Math.cos(ELEVATION) * Math.sin(AZIMUTH), Math.sin(ELEVATION)),
  front: new Vector3(0, -1, 0),
  side: new Vector3(1, 0, 0),
  top: new Vector3(0, -1e-6, 1), // a hair off the pole, so that "up" stays defined
};
const MARGIN = 1.08; // the sphere's radius, times this, fills the view's narrower side
const EMPTY_SPHERE = new Sphere(new Vector3(), 1.5); // framed when there is no face
const TRIAD_SIZE = 96; // pixels
const KEY_TURN = Math.PI / 24; // radians per arrow key press
const KEY_ZOOM = 1.15; // distance factor per + or - press
// While the view is turned, frames slower than this draw at half the pixel
// ratio; the full picture comes back when the turning stops.
const SLOW_FRAME_MS = 45;

const OUTLINE_COLOUR = 0x2b2b2b;
const AXIS_COLOURS = [0xd0342c, 0x2f9e44, 0x1c6dd0]; // x, y, z

export class ShapeView {
  // canvas: the element to draw in; background: [r, g, b] from 0 to 1 (sRGB).
  constructor(canvas, background) {
    this.canvas = canvas;
    this.renderer = new WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    this.pixelRatio = window.devicePixelRatio || 1;
    this.renderer.setPixelRatio(this.pixelRatio);
    this.renderer.autoClear = false;

    this.scene = new Scene();
    this.scene.background = new Color().setRGB(...background, SRGBColorSpace);
    this.scene.add(new HemisphereLight(0xffffff, 0x8a8a8a, 1.6));
    const key = new DirectionalLight(0xffffff, 1.5);
    key.position.set(0.25, -1.0, 0.9);
    const fill = new DirectionalLight(0xffffff, 0.6);
    fill.position.set(1.0, 0.35, 0.2);
    this.scene.add(key, fill);

    this.perspective = new PerspectiveCamera(FIELD_OF_VIEW, 1, 0.01, 1000);
    this.orthographic = new OrthographicCamera(-1, 1, 1, -1, 0.01, 1000);
    for (const camera of [this.perspective, this.orthographic]) {
      camera.up.set(0, 0, 1);
    }
    this.camera = this.perspective;
    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.enableZoom = false; // see #wheel
    this.controls.addEventListener('change', () => this.requestDraw());
    this.controls.addEventListener('start', () => { this.moved = true; this.interacting = true; });
    this.controls.addEventListener('end', () => this.#interactionEnded());

    this.faces = new Mesh(
      new BufferGeometry(),
      new MeshLambertMaterial({
        vertexColors: true,
        side: DoubleSide,
        polygonOffset: true, // outlines in front of their faces
        polygonOffsetFactor: 1,
        polygonOffsetUnits: 1,
      }));
    this.outlines = new LineSegments(
      new BufferGeometry(),
      new LineBasicMaterial({ color: OUTLINE_COLOUR, transparent: true, opacity: 0.35 }));
    this.scene.add(this.faces, this.outlines);

    this.#makeTriad();
    this.frames = 0; // frames drawn
    this.shown = 0; // the shape revision the last frame drew
    this.revision = 0;
    this.pending = false;
    this.hidden = new Set(); // group numbers of the units not drawn
    this.shape = null; // the latest show()'s arguments
    this.footing = null; // the footing's box, when shown
    this.sphere = EMPTY_SPHERE.clone();
    this.moved = false; // turned or zoomed by hand since the view was last framed
    this.interacting = false;
    this.reduced = false; // drawing at the lower pixel ratio
    this.lastFrameAt = 0;
    this.engaged = false; // touch: tapped, so one finger turns the shape
    this.#listen();
    this.#speakOfFingers();
    this.frame();
    new ResizeObserver(() => {
      if (!this.moved) {
        this.frame(); // a framed view stays framed in any size
      }
      this.requestDraw();
    }).observe(canvas);
  }

  // Shows a run's shape: points (Float64Array, x y z), its faces as corners
  // (Int32Array, four point indexes a face in lumivex-host's corner order,
  // the fourth -1 for a triangle) and faceUnits (Int32Array, each face's
  // group number), and colourOf(group), the [r, g, b] sRGB of a unit. Drawn
  // in the next frame.
  show(points, corners, faceUnits, colourOf, revision) {
    this.shape = { points, corners, faceUnits, colourOf };
    this.revision = revision;
    this.#build();
  }

  // A footing under the shape: a box from min to max ([x, y, z]) in the
  // colour [r, g, b] (sRGB); null for none.
  setFooting(footing) {
    this.scene.remove(this.footing);
    this.footing?.geometry.dispose();
    this.footing = null;
    if (footing) {
      const { min, max, colour } = footing;
      const size = max.map((m, k) => m - min[k]);
      this.footing = new Mesh(new BoxGeometry(...size),
        new MeshLambertMaterial({ color: new Color().setRGB(...colour, SRGBColorSpace) }));
      this.footing.position.set(...min.map((m, k) => m + size[k] / 2));
      this.scene.add(this.footing);
    }
    this.requestDraw();
  }

  #build() {
    const { points, corners, faceUnits, colourOf } = this.shape;
    // The faces of the units shown: a quad as the triangles (a, b, c) and
    // (a, c, d), a triangle as itself.
    const kept = [];
    let count = 0;
    let edges = 0;
    for (let f = 0; f < faceUnits.length; ++f) {
      if (!this.hidden.has(faceUnits[f])) {
        kept.push(f);
        const quad = corners[f * 4 + 3] >= 0;
        count += quad ? 2 : 1;
        edges += quad ? 4 : 3;
      }
    }
    const positions = new Float32Array(count * 9);
    const vertexColours = new Float32Array(count * 9);
    const outline = new Float32Array(edges * 6);
    const linear = new Map();
    let out = 0;
    let edge = 0;
    const put = (point, colour) => {
      positions.set([points[point * 3], points[point * 3 + 1], points[point * 3 + 2]], out * 3);
      vertexColours.set([colour.r, colour.g, colour.b], out * 3);
      out += 1;
    };
    for (const f of kept) {
      const unit = faceUnits[f];
      if (!linear.has(unit)) {
        linear.set(unit, new Color().setRGB(...colourOf(unit), SRGBColorSpace));
      }
      const colour = linear.get(unit);
      const face = Array.from(corners.subarray(f * 4, f * 4 + 4)).filter((c) => c >= 0);
      for (let t = 1; t + 1 < face.length; ++t) {
        put(face[0], colour);
        put(face[t], colour);
        put(face[t + 1], colour);
      }
      // The face's outline, without the diagonal its triangles share.
      face.forEach((from, e) => {
        const to = face[(e + 1) % face.length];
        for (let axis = 0; axis < 3; ++axis) {
          outline[edge * 6 + axis] = points[from * 3 + axis];
          outline[edge * 6 + 3 + axis] = points[to * 3 + axis];
        }
        edge += 1;
      });
    }
    const faces = new BufferGeometry();
    faces.setAttribute('position', new BufferAttribute(positions, 3));
    faces.setAttribute('color', new BufferAttribute(vertexColours, 3));
    faces.computeVertexNormals(); // not indexed: each triangle its own, flat normal
    const lines = new BufferGeometry();
    lines.setAttribute('position', new BufferAttribute(outline, 3));
    this.faces.geometry.dispose();
    this.outlines.geometry.dispose();
    this.faces.geometry = faces;
    this.outlines.geometry = lines;
    this.requestDraw();
  }

  // The background, [r, g, b] from 0 to 1 (sRGB).
  setBackground(background) {
    this.scene.background = new Color().setRGB(...background, SRGBColorSpace);
    this.requestDraw();
  }

  // Compiles the view's shaders now (as the module loads) rather than at its
  // first picture of the shape.
  prepare() {
    // In the background where the browser can: the page goes on meanwhile.
    this.renderer.compileAsync(this.scene, this.camera).catch(() => {});
    this.renderer.compileAsync(this.triad, this.triadCamera).catch(() => {});
  }

  // Draws or leaves out the faces of the unit with group number group.
  setUnitVisible(group, visible) {
    if (visible) {
      this.hidden.delete(group);
    } else {
      this.hidden.add(group);
    }
    if (this.shape) {
      this.#build();
    }
  }

  // The sphere to frame: the bounding box's (min and max [x, y, z]), or null
  // for the empty shape's.
  setBounds(bounds) {
    if (!bounds) {
      this.sphere = EMPTY_SPHERE.clone();
      return;
    }
    const min = new Vector3(...bounds.min);
    const max = new Vector3(...bounds.max);
    this.sphere = new Sphere(min.clone().add(max).multiplyScalar(0.5),
      Math.max(min.distanceTo(max) / 2, 1e-3));
  }

  // Frames the shape's sphere from direction (a unit vector from the shape
  // to the camera; by default the gallery's), in the view's aspect.
  frame(direction = VIEWS.gallery) {
    const { center, radius } = this.sphere;
    const aspect = this.#aspect();
    const half = (FIELD_OF_VIEW / 2) * (Math.PI / 180);
    // The narrower of the two fields of view decides the distance.
    const narrower = Math.min(half, Math.atan(Math.tan(half) * aspect));
    const distance = (radius * MARGIN) / Math.sin(narrower);
    const position = center.clone().add(direction.clone().normalize().multiplyScalar(distance));
    for (const camera of [this.perspective, this.orthographic]) {
      camera.position.copy(position);
      camera.zoom = 1;
    }
    // The orthographic view shows the same size at the sphere's centre.
    const height = distance * Math.tan(half);
    this.orthoHeight = height;
    this.#fitOrthographic(aspect);
    this.perspective.aspect = aspect;
    this.perspective.near = Math.max(distance - radius * 4, distance / 100);
    this.perspective.far = distance + radius * 4;
    this.perspective.updateProjectionMatrix();
    this.controls.target.copy(center);
    this.controls.minDistance = radius * 0.2;
    this.controls.maxDistance = distance * 8;
    this.controls.update();
    this.moved = false;
    this.requestDraw();
  }

  // Perspective (false) or orthographic (true) projection, the view kept.
  setOrthographic(on) {
    const next = on ? this.orthographic : this.perspective;
    if (next === this.camera) {
      return;
    }
    next.position.copy(this.camera.position);
    next.quaternion.copy(this.camera.quaternion);
    this.camera = next;
    this.controls.object = next;
    this.controls.update();
    this.requestDraw();
  }

  // Edges: the quads' outlines over the faces; wireframe: outlines only.
  setStyle({ edges, wireframe }) {
    this.outlines.visible = edges || wireframe;
    this.faces.visible = !wireframe;
    this.outlines.material.opacity = wireframe ? 1 : 0.35;
    this.requestDraw();
  }

  // The picture as drawn, at the view's size, as a PNG Blob.
  picture() {
    this.#draw();
    return new Promise((resolve) => this.canvas.toBlob(resolve, 'image/png'));
  }

  // The positions the faces are drawn with (three floats a corner).
  drawnPositions() {
    return this.faces.geometry.getAttribute('position')?.array ?? new Float32Array();
  }

  // The colours the faces are drawn with (linear red, green, blue a corner).
  drawnColours() {
    return this.faces.geometry.getAttribute('color')?.array ?? new Float32Array();
  }

  requestDraw() {
    if (!this.pending) {
      this.pending = true;
      requestAnimationFrame(() => this.#draw());
    }
  }

  #aspect() {
    const { clientWidth: width, clientHeight: height } = this.canvas;
    return width > 0 && height > 0 ? width / height : 1;
  }

  #fitOrthographic(aspect) {
    const height = this.orthoHeight ?? 1;
    Object.assign(this.orthographic, { top: height, bottom: -height, left: -height * aspect,
      right: height * aspect, near: 0.01, far: 1000 });
    this.orthographic.updateProjectionMatrix();
  }

  // Turns the view by azimuth and elevation radians, or moves it nearer
  // (factor < 1) or farther, about the target.
  #nudge(azimuth, elevation, factor) {
    const target = this.controls.target;
    if (this.camera.isOrthographicCamera && factor !== 1) {
      this.camera.zoom /= factor;
      this.camera.updateProjectionMatrix();
    } else {
      const offset = this.camera.position.clone().sub(target).multiplyScalar(factor);
      this.camera.position.copy(target).add(offset);
    }
    this.controls.rotateLeft(azimuth);
    this.controls.rotateUp(elevation);
    this.controls.update();
    this.moved = true;
    this.requestDraw();
  }

  #listen() {
    const canvas = this.canvas;
    canvas.tabIndex = 0;
    canvas.style.touchAction = ''; // the style sheet's: the page scrolls until the view is tapped
    // The wheel zooms when the view has focus or Ctrl is held; else the page
    // scrolls. (Runs before the controls' own handler.)
    canvas.addEventListener('wheel', (event) => {
      this.controls.enableZoom = document.activeElement === canvas || event.ctrlKey;
      if (this.controls.enableZoom) {
        this.moved = true;
      }
    }, { capture: true });
    canvas.addEventListener('dblclick', () => this.frame());
    canvas.addEventListener('keydown', (event) => {
      const step = {
        ArrowLeft: [KEY_TURN, 0, 1], ArrowRight: [-KEY_TURN, 0, 1],
        ArrowUp: [0, KEY_TURN, 1], ArrowDown: [0, -KEY_TURN, 1],
        '+': [0, 0, 1 / KEY_ZOOM], '=': [0, 0, 1 / KEY_ZOOM], '-': [0, 0, KEY_ZOOM],
      }[event.key];
      if (step && !event.altKey && !event.metaKey && !event.ctrlKey) {
        event.preventDefault();
        this.#nudge(...step);
      }
    });
    // Touch: until tapped, the view lets the page scroll under one finger.
    const tap = { x: 0, y: 0, id: null };
    canvas.addEventListener('pointerdown', (event) => {
      if (event.pointerType !== 'touch') {
        return;
      }
      tap.id = event.pointerId;
      tap.x = event.clientX;
      tap.y = event.clientY;
      this.controls.enabled = this.engaged;
    }, { capture: true });
    canvas.addEventListener('pointerup', (event) => {
      if (event.pointerType === 'touch' && event.pointerId === tap.id &&
          Math.hypot(event.clientX - tap.x, event.clientY - tap.y) < 10 && !this.engaged) {
        this.#engage(true);
      }
      this.controls.enabled = true;
    });
    canvas.addEventListener('pointercancel', () => { this.controls.enabled = true; });
    canvas.addEventListener('blur', () => this.#engage(false));
  }

  // On a touch screen without a mouse, the hint under the view and the
  // view's name tell of fingers rather than of a wheel and buttons.
  #speakOfFingers() {
    const fine = matchMedia('(any-pointer: fine)').matches;
    const touch = matchMedia('(pointer: coarse)').matches || (navigator.maxTouchPoints > 0 && !fine);
    document.documentElement.classList.toggle('touch', touch);
    if (!touch) {
      return;
    }
    const hint = this.canvas.parentElement?.querySelector('.hint');
    if (hint) {
      hint.textContent = TOUCH_HINT;
    }
    this.canvas.setAttribute('aria-label', `The shape. ${TOUCH_HINT[0].toUpperCase()}${TOUCH_HINT.slice(1)}`);
  }

  #engage(on) {
    this.engaged = on;
    this.canvas.classList.toggle('engaged', on);
    if (on) {
      this.canvas.focus({ preventScroll: true });
    }
  }

  #interactionEnded() {
    this.interacting = false;
    if (this.reduced) {
      this.reduced = false;
      this.renderer.setPixelRatio(this.pixelRatio);
      this.requestDraw();
    }
  }

  #draw() {
    this.pending = false;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    if (width === 0 || height === 0 || this.revision === 0) {
      return; // nothing to draw yet: the first frame waits for the first shape
    }
    // Slow frames while turning: half the pixels until the turning stops.
    const now = performance.now();
    if (this.interacting && !this.reduced && now - this.lastFrameAt > SLOW_FRAME_MS &&
        now - this.lastFrameAt < 1000) {
      this.reduced = true;
      this.renderer.setPixelRatio(this.pixelRatio / 2);
    }
    this.lastFrameAt = now;
    const size = this.renderer.getSize(new Vector2());
    if (size.x !== width || size.y !== height || this.renderer.getPixelRatio() !== this.drawnRatio) {
      this.renderer.setSize(width, height, false);
      this.drawnRatio = this.renderer.getPixelRatio();
    }
    const aspect = width / height;
    if (this.perspective.aspect !== aspect) {
      this.perspective.aspect = aspect;
      this.perspective.updateProjectionMatrix();
    }
    this.#fitOrthographic(aspect);
    this.renderer.setViewport(0, 0, width, height);
    this.renderer.setScissorTest(false);
    this.renderer.clear();
    this.renderer.render(this.scene, this.camera);

    // The triad turns with the view, in the lower left corner.
    const direction = this.camera.position.clone().sub(this.controls.target).normalize();
    this.triadCamera.position.copy(direction.multiplyScalar(3));
    this.triadCamera.up.copy(this.camera.up);
    this.triadCamera.lookAt(0, 0, 0);
    this.renderer.setViewport(8, 8, TRIAD_SIZE, TRIAD_SIZE);
    this.renderer.setScissor(8, 8, TRIAD_SIZE, TRIAD_SIZE);
    this.renderer.setScissorTest(true);
    this.renderer.clearDepth();
    this.renderer.render(this.triad, this.triadCamera);
    this.renderer.setScissorTest(false);
    this.#placeTriadLabels(height);

    this.frames += 1;
    this.shown = this.revision;
    if (this.revision > 0 && this.firstShapeAt === undefined) {
      this.firstShapeAt = performance.now(); // since the page's navigation began
    }
  }

  // The axis triad: an arrow of lines per axis (the outlines' kind of
  // drawing, so that no other shader is compiled) and its letter, an element
  // over the canvas placed where the arrow ends.
  #makeTriad() {
    this.triad = new Scene();
    this.triadCamera = new OrthographicCamera(-1.5, 1.5, 1.5, -1.5, 0.1, 10);
    const axes = [new Vector3(1, 0, 0), new Vector3(0, 1, 0), new Vector3(0, 0, 1)];
    this.triadLabels = axes.map((axis, i) => {
      // The shaft, and a head of four strokes back from the tip.
      const sides = axes.filter((_, j) => j !== i);
      const back = axis.clone().multiplyScalar(0.75);
      const ends = [new Vector3(), axis];
      for (const side of sides) {
        for (const sign of [1, -1]) {
          ends.push(axis, back.clone().addScaledVector(side, sign * 0.12));
        }
      }
      const arrow = new LineSegments(new BufferGeometry().setFromPoints(ends),
        new LineBasicMaterial({ color: AXIS_COLOURS[i] }));
      this.triad.add(arrow);
      const label = document.createElement('span');
      label.className = 'axis-label';
      label.textContent = 'xyz'[i];
      label.style.color = `#${AXIS_COLOURS[i].toString(16).padStart(6, '0')}`;
      label.setAttribute('aria-hidden', 'true');
      this.canvas.parentElement?.append(label);
      return { label, at: axis.clone().multiplyScalar(1.3) };
    });
  }

  // Places the triad's letters over the ends of its arrows.
  #placeTriadLabels(height) {
    for (const { label, at } of this.triadLabels) {
      const p = at.clone().project(this.triadCamera);
      label.style.left = `${8 + ((p.x + 1) / 2) * TRIAD_SIZE}px`;
      label.style.top = `${height - 8 - ((p.y + 1) / 2) * TRIAD_SIZE}px`;
    }
  }
}
