// The 3D view: the shape's faces in their units' colours, quad outlines, z
// up, first seen from where the gallery pictures are taken, turned by
// dragging (and zoomed by the wheel), with an axis triad in the corner. It
// draws only on demand: once in the animation frame after a change.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

// The gallery's view of the shape: 30 degrees of vertical field, from -0.95
// radians around z (from +x) and 0.52 radians above the xy plane.
const FIELD_OF_VIEW = 30;
const AZIMUTH = -0.95;
const ELEVATION = 0.52;
// Close enough for the shape to fill most of the view, far enough for the
// cube it lies in to stay in view as it turns.
const DISTANCE = 5.4;
const TRIAD_SIZE = 96; // pixels

const OUTLINE_COLOUR = 0x2b2b2b;
const AXIS_COLOURS = [0xd0342c, 0x2f9e44, 0x1c6dd0]; // x, y, z

export class ShapeView {
  // canvas: the element to draw in; background: [r, g, b] from 0 to 1 (sRGB).
  constructor(canvas, background) {
    this.canvas = canvas;
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.autoClear = false;

    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color().setRGB(...background, THREE.SRGBColorSpace);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x8a8a8a, 1.6));
    const key = new THREE.DirectionalLight(0xffffff, 1.5);
    key.position.set(0.25, -1.0, 0.9);
    const fill = new THREE.DirectionalLight(0xffffff, 0.6);
    fill.position.set(1.0, 0.35, 0.2);
    this.scene.add(key, fill);

    this.camera = new THREE.PerspectiveCamera(FIELD_OF_VIEW, 1, 0.05, 100);
    this.camera.up.set(0, 0, 1);
    this.camera.position.set(
      DISTANCE * Math.cos(ELEVATION) * Math.cos(AZIMUTH),
      DISTANCE * Math.cos(ELEVATION) * Math.sin(AZIMUTH),
      DISTANCE * Math.sin(ELEVATION));
    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.target.set(0, 0, 0);
    this.controls.minDistance = 1;
    this.controls.maxDistance = 30;
    this.controls.update();
    this.controls.addEventListener('change', () => this.requestDraw());

    this.faces = new THREE.Mesh(
      new THREE.BufferGeometry(),
      new THREE.MeshLambertMaterial({
        vertexColors: true,
        side: THREE.DoubleSide,
        polygonOffset: true, // outlines in front of their faces
        polygonOffsetFactor: 1,
        polygonOffsetUnits: 1,
      }));
    this.outlines = new THREE.LineSegments(
      new THREE.BufferGeometry(),
      new THREE.LineBasicMaterial({ color: OUTLINE_COLOUR, transparent: true, opacity: 0.35 }));
    this.scene.add(this.faces, this.outlines);

    this.#makeTriad();
    this.frames = 0; // frames drawn
    this.shown = 0; // the shape revision the last frame drew
    this.revision = 0;
    this.pending = false;
    new ResizeObserver(() => this.requestDraw()).observe(canvas);
  }

  // Shows a run's shape: points (Float64Array, x y z), triangles (Int32Array,
  // three point indexes and a unit's group number each, a face's two in a
  // row) and colourOf(group), the [r, g, b] sRGB of a unit. Drawn in the next
  // frame.
  show(points, triangles, colourOf, revision) {
    const count = triangles.length / 4;
    const positions = new Float32Array(count * 9);
    const vertexColours = new Float32Array(count * 9);
    const linear = new Map();
    for (let t = 0; t < count; ++t) {
      const unit = triangles[t * 4 + 3];
      if (!linear.has(unit)) {
        linear.set(unit, new THREE.Color().setRGB(...colourOf(unit), THREE.SRGBColorSpace));
      }
      const colour = linear.get(unit);
      for (let corner = 0; corner < 3; ++corner) {
        const point = triangles[t * 4 + corner];
        for (let axis = 0; axis < 3; ++axis) {
          positions[t * 9 + corner * 3 + axis] = points[point * 3 + axis];
        }
        vertexColours.set([colour.r, colour.g, colour.b], t * 9 + corner * 3);
      }
    }
    // Each face's outline: its two triangles (a, b, c) and (a, c, d) without
    // the diagonal a-c.
    const outline = new Float32Array((count / 2) * 4 * 6);
    for (let f = 0; f < count / 2; ++f) {
      const a = triangles[f * 8];
      const b = triangles[f * 8 + 1];
      const c = triangles[f * 8 + 2];
      const d = triangles[f * 8 + 6];
      [[a, b], [b, c], [c, d], [d, a]].forEach(([from, to], e) => {
        for (let axis = 0; axis < 3; ++axis) {
          outline[f * 24 + e * 6 + axis] = points[from * 3 + axis];
          outline[f * 24 + e * 6 + 3 + axis] = points[to * 3 + axis];
        }
      });
    }
    const faces = new THREE.BufferGeometry();
    faces.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    faces.setAttribute('color', new THREE.BufferAttribute(vertexColours, 3));
    faces.computeVertexNormals(); // not indexed: each triangle its own, flat normal
    const lines = new THREE.BufferGeometry();
    lines.setAttribute('position', new THREE.BufferAttribute(outline, 3));
    this.faces.geometry.dispose();
    this.outlines.geometry.dispose();
    this.faces.geometry = faces;
    this.outlines.geometry = lines;
    this.revision = revision;
    this.requestDraw();
  }

  // The positions the faces are drawn with (three floats a corner).
  drawnPositions() {
    return this.faces.geometry.getAttribute('position')?.array ?? new Float32Array();
  }

  requestDraw() {
    if (!this.pending) {
      this.pending = true;
      requestAnimationFrame(() => this.#draw());
    }
  }

  #draw() {
    this.pending = false;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    if (width === 0 || height === 0) {
      return;
    }
    const size = this.renderer.getSize(new THREE.Vector2());
    if (size.x !== width || size.y !== height) {
      this.renderer.setSize(width, height, false);
      this.camera.aspect = width / height;
      this.camera.updateProjectionMatrix();
    }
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

    this.frames += 1;
    this.shown = this.revision;
  }

  #makeTriad() {
    this.triad = new THREE.Scene();
    this.triadCamera = new THREE.OrthographicCamera(-1.5, 1.5, 1.5, -1.5, 0.1, 10);
    const axes = [new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, 1)];
    axes.forEach((axis, i) => {
      this.triad.add(new THREE.ArrowHelper(axis, new THREE.Vector3(), 1, AXIS_COLOURS[i], 0.28, 0.14));
      const label = new THREE.Sprite(new THREE.SpriteMaterial({
        map: labelTexture('xyz'[i], AXIS_COLOURS[i]),
        depthTest: false,
      }));
      label.position.copy(axis.clone().multiplyScalar(1.32));
      label.scale.set(0.5, 0.5, 1);
      this.triad.add(label);
    });
  }
}

function labelTexture(text, colour) {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext('2d');
  context.font = 'bold 44px sans-serif';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillStyle = `#${colour.toString(16).padStart(6, '0')}`;
  context.fillText(text, 32, 34);
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  return texture;
}
