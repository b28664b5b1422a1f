import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// jsdom's files have no arrayBuffer(); the web view's have.
File.prototype.arrayBuffer ??= function (this: File) {
  return new Promise<ArrayBuffer>((resolve) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result as ArrayBuffer);
    r.readAsArrayBuffer(this);
  });
};

afterEach(() => {
  if (typeof window === "undefined") return; // a file run without the DOM
  cleanup();
  delete (window as { __mokrel?: unknown }).__mokrel;
});
