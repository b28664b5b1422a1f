export { BridgeCheck as component } from "../app/bridgeCheck/BridgeCheck";
