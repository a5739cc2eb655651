import { configure } from "@testing-library/dom";

// Waits for what the page draws give a busy machine room: the default second
// is too short when the whole suite shares two cores with a build.
configure({ asyncUtilTimeout: 5_000 });
